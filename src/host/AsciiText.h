// The letter-case rules of the program's texts: names, keywords, passwords
// and path texts compare without regard to the case of ASCII letters, and
// only of those.
#pragma once

#include <string>
#include <string_view>

namespace trq::host {

inline char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
inline char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
std::string upperCased(std::string_view text);
std::string lowerCased(std::string_view text);
// Equal when they differ at most in the case of ASCII letters.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// True when text begins with prefix, ignoring the case of ASCII letters.
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace trq::host
