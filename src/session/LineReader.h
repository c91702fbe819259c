// Text files read line by line.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "host/Env.h"

namespace trq {

// Buffered characters of a file opened in text mode (CR already dropped,
// Ctrl-Z already the end).
class TextReader {
 public:
  explicit TextReader(host::File& file) : file_(file) {}
  // The next character, or -1 at the end of the file (or on a read error).
  int get();
  // The next character without taking it, or -1.
  int peek();
  // True when the line that readLine delivered last is the rest of a
  // physical line whose beginning came in the delivery before it.
  bool continuesLine() const { return continued_; }
  // True when the line that readLine delivered last is not the end of its
  // physical line: the rest comes as the next line.
  bool lineGoesOn() const { return pieceOpen_; }

 private:
  friend bool readLine(TextReader& in, std::string& line);
  bool fill();
  host::File& file_;
  std::array<char, 4096> buffer_{};
  size_t position_ = 0;
  size_t length_ = 0;
  bool ended_ = false;
  bool pieceOpen_ = false;  // the last delivery stopped inside a physical line
  bool continued_ = false;
};

// Longest text that readLine delivers.
constexpr size_t kLineCapacity = 2047;

// Delivers the next line into `line` without its line feed and returns true,
// or returns false at the end of the file. A last line without a line feed is
// never delivered: when false is returned, `line` holds what the file had
// after its last line feed (empty when it ends with one). A physical line
// longer than kLineCapacity is delivered in pieces of kLineCapacity
// characters, nothing lost. A NUL byte ends the text of its line, as it
// would for a C string.
bool readLine(TextReader& in, std::string& line);

}  // namespace trq
