/*
 * Cuts text into words and checked numbers, reporting failure through the return value alone.
 * readStatements passes each line through statementLine and on to its callback, while areaHeading
 * takes its number and name apart with firstWord and number. Words are views into the caller's
 * text; only AreaHeading owns its strings.
 */
#include "filebase/Words.h"

#include <istream>

#include "resolve/FileBaseFormat.h"
#include "session/Text.h"

namespace trq::filebase {

std::string_view firstWord(std::string_view& s) {
  size_t end = 0;
  while (end < s.size() && !isBlank(s[end])) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return word;
}

std::optional<int64_t> number(std::string_view text, int64_t low, int64_t high) {
  int64_t value = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (char c : text.substr(2)) {
      const char u = upperAscii(c);
      if (!isDigit(u) && !(u >= 'A' && u <= 'F')) return std::nullopt;
      value = value * 16 + (isDigit(u) ? u - '0' : u - 'A' + 10);
      // Tested after each digit, so a long run of digits is refused before it can overflow, given
      // a high well below the int64_t limit. With high 65535, 0x10000 fails at its last digit.
      if (value > high) return std::nullopt;
    }
  } else {
    auto decimal = readDecimal<int64_t>(text, Overflow::Saturate);
    // The digits must start the text and reach its end, so a sign, a blank or 12a fails.
    if (text.empty() || !isDigit(text[0]) || decimal.end != text.size()) return std::nullopt;
    value = decimal.value;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

StatementLine statementLine(std::string_view line) {
  StatementLine s;
  std::string_view body = line;
  while (!body.empty() && isBlank(body.front())) body.remove_prefix(1);
  if (body.empty() || body.front() == '#') return s;
  s.empty = false;
  s.body = body;
  size_t end = 0;
  while (end < body.size() && !isBlank(body[end])) ++end;
  s.keyword = body.substr(0, end);
  s.rest = body.substr(end);
  return s;
}

bool readStatements(
    std::istream& in, int& line,
    const std::function<bool(const StatementLine& s, const std::string& raw)>& statement) {
  std::string raw;
  while (std::getline(in, raw)) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // The views in l point into raw, which the next getline overwrites, so the callback must copy
    // what it keeps.
    StatementLine l = statementLine(raw);
    if (!l.empty && !statement(l, raw)) return false;
  }
  return true;
}

AreaHeading areaHeading(std::string_view rest) {
  AreaHeading h;
  std::string_view tail = trimmed(rest);
  h.numberWord = std::string(firstWord(tail));
  if (auto n = number(h.numberWord, 1, 65535)) h.number = unsigned(*n);
  h.name = std::string(trimmed(tail));
  if (h.name.size() >= kAreaTextField) h.name.resize(kAreaTextField - 1);
  return h;
}

}  // namespace trq::filebase
