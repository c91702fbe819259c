// The run of the phases in their order, and the phases of the run's frame:
// the banner, the argument test, the table allocation and the session time.
#pragma once

#include <functional>

#include "session/Session.h"

namespace trq {

// The file base scan that a run makes (phase 13); none: scanFileBase. The
// tests give a run other forms of it, to compare them.
using ScanPhase = std::function<void(Session&)>;

// Runs the nineteen phases on the session. Returns the exit code (0 or 1);
// codes 2 and 3 end the process inside fatalError.
int runSession(Session& s, int argc, const char* const* argv, const ScanPhase& scan = nullptr);

// The three lines of the box and the empty line after it.
void printBanner(Session& s);
// The number of arguments (argument 0 not counted) that the mode of the
// settings wants: 1 in SRIF mode, else 4 with SAMEFILE=Y and 5 without.
int argumentsWanted(const Settings& settings);
// Prints the mode line and tests the argument count (argument 0 not
// counted); on a mismatch prints the usage text and returns false.
bool checkArguments(Session& s, int argumentCount);
// Allocates the three tables, or ends the run with code 3.
void allocateTables(Session& s);
// Takes sessionTime from the clock.
void takeSessionTime(Session& s);

}  // namespace trq
