// Fixed-capacity text fields and the small text helpers that every module
// uses: formatting in the manner of printf, ASCII case rules, number reading.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/AsciiText.h"
#include "host/PathRules.h"

namespace trq {

// A text field that holds at most N characters. A longer value is cut to N
// characters when it is stored; nothing is ever written beyond the field.
template <size_t N>
class Text {
 public:
  static constexpr size_t capacity = N;

  Text() = default;
  Text(std::string_view value) { assign(value); }  // NOLINT: implicit by design
  Text& operator=(std::string_view value) {
    assign(value);
    return *this;
  }

  void assign(std::string_view value) {
    size_ = value.size() < N ? value.size() : N;
    for (size_t i = 0; i < size_; ++i) data_[i] = value[i];
    data_[size_] = '\0';
  }
  // Appends as much of the value as still fits.
  void append(std::string_view value) {
    for (char c : value) {
      if (size_ >= N) break;
      data_[size_++] = c;
    }
    data_[size_] = '\0';
  }
  void clear() { assign({}); }

  std::string_view view() const { return std::string_view(data_.data(), size_); }
  std::string str() const { return std::string(view()); }
  const char* c_str() const { return data_.data(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  char& operator[](size_t i) { return data_[i]; }
  char back() const { return size_ ? data_[size_ - 1] : '\0'; }
  operator std::string_view() const { return view(); }  // NOLINT: implicit by design

  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

 private:
  std::array<char, N + 1> data_{};
  size_t size_ = 0;
};

// printf-style formatting into a string of any length.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char* format, va_list args);

// The case rules and the separator test of the host layer, for every module.
using host::equalsIgnoreCase;
using host::isPathSeparator;
using host::startsWithIgnoreCase;
using host::upperAscii;
using host::upperCased;

// A text as C would see it: up to its first NUL (all of it when it has none).
inline std::string_view untilNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A space or a tab.
inline bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The text without the blanks at either end.
inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// What becomes of a decimal number that its type cannot hold.
enum class Overflow {
  Wrap,      // the low bits that fit are kept, as C's conversions do
  Saturate,  // held at the nearest end of the type's range
};

template <class T>
struct Decimal {
  T value = 0;          // 0 when there are no digits
  size_t end = 0;       // just after the last digit; 0 when there are none
  bool digits = false;  // at least one digit was read
};

// Decimal conversion in the manner of strtol: leading white space and one
// sign are passed over, digits are read up to the first other character.
template <class T>
Decimal<T> readDecimal(std::string_view text, Overflow overflow) {
  static_assert(std::is_integral_v<T>);
  using Unsigned = std::make_unsigned_t<T>;
  Decimal<T> out;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Saturate: the magnitude, held at the largest one that the sign allows.
  const uint64_t limit = negative ? uint64_t(0) - uint64_t(std::numeric_limits<T>::min())
                                  : uint64_t(std::numeric_limits<T>::max());
  uint64_t magnitude = 0;
  Unsigned wrapped = 0;  // Wrap: the value modulo the width of T
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const unsigned digit = unsigned(text[i] - '0');
    wrapped = Unsigned(wrapped * 10u + digit);
    magnitude = limit < digit || magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    out.digits = true;
  }
  out.end = out.digits ? i : 0;
  if (overflow == Overflow::Wrap)
    out.value = T(negative ? Unsigned(Unsigned(0) - wrapped) : wrapped);
  else
    out.value = T(negative ? uint64_t(0) - magnitude : magnitude);
  return out;
}

}  // namespace trq
