#include "resolve/FileListing.h"

#include "session/Console.h"
#include "session/LineReader.h"
#include "session/Text.h"

namespace trq {

namespace {

// A listing is read in pieces of at most 119 characters (a 120-byte line
// buffer); the last character of each piece, normally its line feed, is
// dropped, so a longer line is split and its 119th character is lost.
constexpr size_t kPieceCharacters = 119;

// Delivers the next piece, or false when the end of the file is met while it
// is read (a last line without its line feed is never seen). A NUL byte ends
// the text of its piece.
bool readPiece(TextReader& in, std::string& piece) {
  piece.clear();
  for (size_t taken = 0; taken < kPieceCharacters;) {
    int c = in.get();
    if (c < 0) return false;
    piece += static_cast<char>(c);
    ++taken;
    if (c == '\n') break;
  }
  piece.pop_back();
  size_t nul = piece.find('\0');
  if (nul != std::string::npos) piece.resize(nul);
  return true;
}

bool allDigits(std::string_view text) {
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

bool isDateSeparator(char c) {
  return c == '-' || c == '/';
}

// dd-mm-yy (8 characters) or dd-mm-yyyy (10), with '-' or '/' at each of the
// two separator places.
bool isDate(std::string_view token) {
  if (token.size() != 8 && token.size() != 10) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    const bool separatorPlace = i == 2 || i == 5;
    if (separatorPlace ? !isDateSeparator(token[i]) : !isDigit(token[i])) return false;
  }
  return true;
}

// The tokens between the name and the description: a download counter
// "[nn]" with 2 to 4 digits, a date, or a size of 3 to 9 digits that another
// number follows.
bool passedOver(std::string_view token, char after) {
  const size_t n = token.size();
  if (n >= 4 && n <= 6 && token.front() == '[' && token.back() == ']' &&
      allDigits(token.substr(1, n - 2)))
    return true;
  if (isDate(token)) return true;
  if (n >= 3 && n <= 9 && allDigits(token) && isDigit(after)) return true;
  return false;
}

// Where the description of an entry line begins, given the position just
// after the space that follows the name.
size_t descriptionStart(std::string_view line, size_t p) {
  for (;;) {
    size_t space = line.find(' ', p);
    if (space == std::string_view::npos) return p;  // the last token always begins it
    std::string_view token = line.substr(p, space - p);
    if (!token.empty()) {
      const char after = space + 1 < line.size() ? line[space + 1] : '\0';
      if (!passedOver(token, after)) return p;
    }
    p = space + 1;
  }
}

bool isMarker(char c) {
  return c == '+' || c == '|' || c == '>';
}

}  // namespace

int fileListing(Session& s, std::string_view listingPath, std::string_view fileName,
                std::string& buffer, size_t bufferSize) {
  if (bufferSize == 0) return 0;
  const size_t L = fileName.size();
  auto file = s.env.open(listingPath, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) {
    const std::string path(listingPath);
    printConsole(s, "Error: can't open file listing %s for reading\n", path.c_str());
    return 0;
  }
  TextReader in(*file);
  std::string line;

  // The entry line: the name in the first column, in any case, and a space.
  for (;;) {
    if (!readPiece(in, line)) return 0;
    if (line.empty() || line[0] == ' ') continue;
    if (line.size() <= L || line[L] != ' ') continue;
    if (!equalsIgnoreCase(std::string_view(line).substr(0, L), fileName)) continue;
    break;
  }

  std::string_view entry(line);
  std::string_view description = entry.substr(descriptionStart(entry, L + 1));
  if (description.size() > bufferSize - 1) description = description.substr(0, bufferSize - 1);
  buffer.assign(description);
  size_t length = buffer.size();

  // Continuation lines: spaces, a marker, the text after the marker.
  while (readPiece(in, line)) {
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || !isMarker(line[i])) break;
    std::string_view text = std::string_view(line).substr(i + 1);
    if (length + 1 + text.size() >= bufferSize) break;
    buffer += '\n';
    buffer += text;
    length += 1 + text.size();
  }
  return static_cast<int>(length);
}

}  // namespace trq
