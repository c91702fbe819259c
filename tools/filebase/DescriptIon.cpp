#include "filebase/DescriptIon.h"

#include "filebase/Words.h"
#include "session/Text.h"

namespace trq::filebase {

namespace {

// trq2 reads a listing line of up to 118 characters whole.
constexpr size_t kLineCharacters = 118;
constexpr size_t kLongestName = 12;

bool isMarker(char c) {
  return c == '+' || c == '|' || c == '>';
}

// The part of a description line that fits into `room` characters, and the
// rest: cut at the last blank that leaves something before it (the blank
// goes), else at the room.
std::string_view fittingPart(std::string_view& text, size_t room) {
  if (text.size() <= room) {
    std::string_view all = text;
    text = {};
    return all;
  }
  size_t cut = room;
  while (cut > 0 && !isBlank(text[cut])) --cut;
  if (cut == 0) {
    std::string_view part = text.substr(0, room);
    text.remove_prefix(room);
    return part;
  }
  std::string_view part = text.substr(0, cut);
  text.remove_prefix(cut + 1);
  return part;
}

}  // namespace

std::unordered_map<std::string, std::string> readDescriptIon(std::string_view text) {
  std::unordered_map<std::string, std::string> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    std::string_view name;
    std::string_view rest;
    if (!line.empty() && line.front() == '"') {
      size_t close = line.find('"', 1);
      if (close == std::string_view::npos) continue;
      name = line.substr(1, close - 1);
      rest = line.substr(close + 1);
    } else {
      rest = line;
      name = firstWord(rest);
    }
    if (name.empty() || name.size() > kLongestName) continue;
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);

    // 0x04 ends the description; 0x04 0xC2 says that "\n" separates its lines.
    bool severalLines = false;
    if (size_t mark = rest.find('\x04'); mark != std::string_view::npos) {
      severalLines = mark + 1 < rest.size() && rest[mark + 1] == '\xC2';
      rest = rest.substr(0, mark);
    }
    std::string description;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (severalLines && rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
        description += '\n';
        ++i;
      } else {
        description += rest[i];
      }
    }
    out.emplace(upperCased(name), std::move(description));
  }
  return out;
}

std::string listingEntry(std::string_view name, std::string_view description) {
  if (description.empty()) return {};
  std::string out;
  // An entry line that begins with a marker would continue the entry before
  // it; an empty line ends that one first.
  if (!name.empty() && isMarker(name.front())) out += '\n';
  out += name;
  out += ' ';
  size_t room = kLineCharacters > name.size() + 1 ? kLineCharacters - name.size() - 1 : 1;
  bool first = true;
  while (!description.empty() || first) {
    size_t end = description.find('\n');
    std::string_view line = description.substr(0, end);
    description.remove_prefix(end == std::string_view::npos ? description.size() : end + 1);
    bool lineFirst = true;
    while (!line.empty() || lineFirst) {
      if (!first) out += '+';
      out += fittingPart(line, room);
      out += '\n';
      room = kLineCharacters - 1;  // after the marker of a continuation line
      first = false;
      lineFirst = false;
    }
    if (end == std::string_view::npos) break;
  }
  return out;
}

}  // namespace trq::filebase
