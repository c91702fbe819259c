// The console and the end of a run: printf to the console, the exit codes of
// the process and the fatal-error routine, the only exit in the middle of a
// run.
#pragma once

#include "session/Session.h"

namespace trq {

// Exit codes of the process.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitMissingFile = 2;
constexpr int kExitNoMemory = 3;

// printf to the console.
void printConsole(Session& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints "*** Error: %s ***" on the console and in the activity log (whose
// block it appends and closes), removes what the run made for a response
// list that is not in place, waits two seconds and ends the process with the
// code. The message is cut to kLineCapacity characters.
[[noreturn]] void fatalError(Session& s, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace trq
