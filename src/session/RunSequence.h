// The frame of a run: the phases in their order, the banner, the argument
// test, the exit codes, the fatal-error routine and the line reader.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "host/Env.h"
#include "session/Session.h"

namespace trq {

// Exit codes of the process.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitMissingFile = 2;
constexpr int kExitNoMemory = 3;

// Runs the nineteen phases on the session. Returns the exit code (0 or 1);
// codes 2 and 3 end the process inside fatalError.
int runSession(Session& s, int argc, const char* const* argv);

// Prints "*** Error: %s ***" on the console and in the activity log (which it
// closes), waits two seconds and ends the process with the code.
[[noreturn]] void fatalError(Session& s, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// printf to the console.
void printConsole(Session& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The three lines of the box and the empty line after it.
void printBanner(Session& s);
// Prints the mode line and tests the argument count (argument 0 not
// counted); on a mismatch prints the usage text and returns false.
bool checkArguments(Session& s, int argumentCount);
// Allocates the three tables and the index buffer, or ends the run with code 3.
void allocateTables(Session& s);
// Takes sessionTime from the clock.
void takeSessionTime(Session& s);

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
// never delivered. A physical line longer than kLineCapacity is delivered in
// pieces of kLineCapacity characters, nothing lost. A NUL byte ends the text
// of its line, as it would for a C string.
bool readLine(TextReader& in, std::string& line);

}  // namespace trq
