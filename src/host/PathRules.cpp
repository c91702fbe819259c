#include "host/PathRules.h"

#include <string>

#include "host/AsciiText.h"

namespace trq::host {

std::optional<char> driveLetter(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    char d = upperAscii(path[0]);
    if (d >= 'A' && d <= 'Z') return d;
  }
  return std::nullopt;
}

std::vector<std::string_view> splitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isPathSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !isPathSeparator(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

PathText splitLastComponent(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string_view::npos) return {path.substr(0, cut + 1), path.substr(cut + 1)};
  if (driveLetter(path)) return {path.substr(0, 2), path.substr(2)};
  return {std::string_view(), path};
}

bool hasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

namespace {

// Table-driven match of pattern p against name n: reach[j] tells whether the
// pattern read so far can end at name position j. O(|p| * |n|), no recursion.
bool matchPattern(std::string_view p, std::string_view n) {
  thread_local std::vector<char> reach, next;
  reach.assign(n.size() + 1, 0);
  next.assign(n.size() + 1, 0);
  reach[0] = 1;
  for (char pc : p) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j <= n.size(); ++j) {
      if (!reach[j]) continue;
      if (pc == '*') {
        for (size_t k = j; k <= n.size(); ++k) next[k] = 1;
        break;  // every later position is reachable already
      }
      if (pc == '?') {
        if (j < n.size()) next[j + 1] = 1;
        if (j == n.size() || n[j] == '.') next[j] = 1;  // '?' may match nothing there
      } else if (j < n.size() && upperAscii(n[j]) == upperAscii(pc)) {
        next[j + 1] = 1;
      }
    }
    reach.swap(next);
  }
  return reach[n.size()] != 0;
}

}  // namespace

bool wildcardMatches(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  if (matchPattern(pattern, name)) return true;
  // A name without a dot also matches as if it ended in one, so README.*
  // and README.??? find README.
  if (name.find('.') == std::string_view::npos)
    return matchPattern(pattern, std::string(name) + ".");
  return false;
}

bool localeIsUtf8(std::string_view locale) {
  std::string folded;
  for (char c : locale)
    if (c != '-' && c != '_') folded += upperAscii(c);
  return folded.find("UTF8") != std::string::npos;
}

}  // namespace trq::host
