// The rules of path texts and of the directory search, apart from the file
// system itself: separators, drives, components, wildcards, letter case.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace trq::host {

// True for the two characters that end a directory in a path text.
inline bool isPathSeparator(char c) {
  return c == '\\' || c == '/';
}

// The drive of a path that begins with "X:" (either case), upper-cased.
std::optional<char> driveLetter(std::string_view path);

// The components of a path, any run of separators counting as one.
std::vector<std::string_view> splitComponents(std::string_view path);

struct PathText {
  std::string_view dir;   // everything up to and including the last separator (or the drive)
  std::string_view name;  // the last component
};
// Splits at the last separator; a drive without separator ("C:NAME") is the dir.
PathText splitLastComponent(std::string_view path);

bool hasWildcards(std::string_view name);

// The directory search's comparison of a name with a pattern of the last
// component: '*' matches any run of characters, none included; '?' matches
// one character, or none at the end of the name or right before its dot;
// "*.*" matches every name; a name without a dot also matches as if it
// ended in one (README.* and README.??? find README). Letter case is ignored.
bool wildcardMatches(std::string_view pattern, std::string_view name);

// True when a locale name says UTF-8 ("en_US.UTF-8", "C.utf8").
bool localeIsUtf8(std::string_view locale);

}  // namespace trq::host
