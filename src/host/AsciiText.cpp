/*
 * Folds case byte by byte with the header's helpers, without a locale, so bytes outside the ASCII
 * letters must match exactly.
 */
#include "host/AsciiText.h"

namespace trq::host {

std::string upperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

std::string lowerCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] within b in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  // An empty prefix matches any text, even an empty one.
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace trq::host
