// What a phase that can fail returns: go on; end the run quietly with a code
// (the usage text is printed already); or the fatal error that ends the run
// with its message and exit code. No phase acts on a status that ends the
// run: only the run (run/RunSequence.h) does, and for a fatal error prints
// it, logs it, abandons the run's files, waits and ends with its code.
#pragma once

#include <string>

namespace trq {

// Exit codes of the process.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitMissingFile = 2;
constexpr int kExitNoMemory = 3;

struct [[nodiscard]] Status {
  int exitCode = kExitOk;
  bool fatal = false;
  // The error's text without its "*** Error: " frame, at most kLineCapacity
  // characters.
  std::string message;

  static Status ok() { return {}; }
  // The run ends with the code, without an error.
  static Status end(int code) { return {code, false, {}}; }
  // printf-like; the text is cut to kLineCapacity characters.
  static Status fatalError(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The run goes on.
  bool isOk() const { return !fatal && exitCode == kExitOk; }
};

}  // namespace trq
