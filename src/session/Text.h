// Fixed-capacity text fields and the small text helpers that every module
// uses: formatting in the manner of printf, ASCII case rules, number reading.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

inline char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
std::string upperCased(std::string_view text);
// Equal when they differ at most in the case of ASCII letters.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// True when text begins with prefix, ignoring the case of ASCII letters.
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);

// A text as C would see it: up to its first NUL (all of it when it has none).
inline std::string_view untilNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
// True for the two characters that end a directory in a path text.
inline bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Decimal conversion in the manner of atol: leading white space and a sign
// are allowed, conversion stops at the first other character, no digits give
// 0. The result keeps the low 32 bits.
int32_t parseNumber(std::string_view text);

}  // namespace trq
