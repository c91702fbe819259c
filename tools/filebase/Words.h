// The word rules of the tool's text inputs (the description of a file base
// and the areas file of the index mode): blanks are spaces and tabs, a
// statement is a keyword and the rest of its line, numbers are decimal or
// 0x hexadecimal.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "session/Text.h"

namespace trq::filebase {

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

// Reads the lines of a statement file up to its end, counting them in
// `line` and dropping a CR before each LF, and hands each that is not empty
// or a comment to `statement` with the line as read. Stops, giving false,
// when `statement` gives false.
bool readStatements(
    std::istream& in, int& line,
    const std::function<bool(const StatementLine& s, const std::string& raw)>& statement);

// What follows "area": the number, 1 to 65535 (none when the first word is
// not one), and the name, cut to what the first field of an area record
// holds.
struct AreaHeading {
  std::optional<unsigned> number;
  std::string numberWord;
  std::string name;
};
AreaHeading areaHeading(std::string_view rest);

}  // namespace trq::filebase
