// The run of the phases in their order, and the phases of the run's frame:
// the banner, the argument test, the table allocation and the session time.
#pragma once

#include <functional>

#include "resolve/FileBase.h"
#include "run/Session.h"
#include "session/Status.h"

namespace trq {

// The phases of a run, in their order.
enum class RunPhase {
  Settings,
  Banner,
  Arguments,
  ActivityLog,
  Tables,
  SessionInput,
  SessionTime,
  Trashcan,
  MagicList,
  RequestList,
  DeadRuns,
  Scan,
  DailyTotals,
  Limits,
  ResponseList,
  Report,
  Publish,
  DownloadLog,
  Summary,
};

// Told after each phase of a run, with what the phase returned; it changes
// nothing (a tool that explains a run reads the Session there).
class RunWatcher {
 public:
  virtual ~RunWatcher() = default;
  virtual void phaseDone(RunPhase phase, const Status& status) = 0;
};

// The file base scan that a run makes (the Scan phase), with the local copies'
// files that the run's policy asks for; none: scanFileBase. The tests give
// a run other forms of it, to compare them.
using ScanPhase = std::function<Status(Session&, CopyFiles&)>;

// Runs the phases on the session, as its policy allows, up to the first
// that ends the run. Returns the exit code: 0, 1 for
// the usage text, or the code of a fatal error (2 or 3), which endRun has
// acted on.
int runSession(Session& s, int argc, const char* const* argv, const ScanPhase& scan = nullptr,
               RunWatcher* watcher = nullptr);
// The end of a run by a fatal error: prints "*** Error: MESSAGE ***" on the
// console and in the activity log (whose block it appends and closes),
// removes what the run made for a response list that is not in place (a run
// that writes nothing only collects the line), waits two seconds and returns
// the error's exit code.
int endRun(Session& s, const Status& fatal);

// The three lines of the box and the empty line after it.
void printBanner(host::Env& env);
// The number of arguments (argument 0 not counted) that the mode of the
// settings wants: 1 in SRIF mode, else 4 with SAMEFILE=Y and 5 without.
int argumentsWanted(const Settings& settings);
// Prints the mode line and tests the argument count (argument 0 not
// counted); on a mismatch prints the usage text and returns false.
bool checkArguments(host::Env& env, const Settings& settings, int argumentCount);
// Allocates the three tables; fatal (code 3) when the memory cannot be had.
Status allocateTables(const Settings& cfg, RequestTable& requests, MatchTable& matches,
                      MagicTable& magics);
// The session time, from the clock.
host::LocalTime takeSessionTime(host::Env& env);

}  // namespace trq
