// The word rules of the tool's text inputs (the description of a file base
// and the areas file of the index mode): blanks are spaces and tabs, a
// statement is a keyword and the rest of its line, numbers are decimal or
// 0x hexadecimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trq::filebase {

inline bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Without the blanks at either end.
std::string_view trimmed(std::string_view s);

// Splits off the first word (up to white space); the rest keeps its spaces
// but not the ones right after the word.
std::string_view firstWord(std::string_view& s);

// A number from low to high, decimal or 0x hexadecimal; none when the text
// is anything else or out of range.
std::optional<int64_t> number(std::string_view text, int64_t low, int64_t high);

// What a line of a statement file holds: nothing (empty, blanks, or a
// comment whose first non-blank character is '#'), or a keyword and the rest
// of the line from the white space after it.
struct StatementLine {
  bool empty = true;
  std::string_view body;     // the line without its leading blanks
  std::string_view keyword;  // the first word of the body
  std::string_view rest;     // what follows the keyword, from the white space after it
};
StatementLine statementLine(std::string_view line);

}  // namespace trq::filebase
