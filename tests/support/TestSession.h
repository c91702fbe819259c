// Sessions for the tests of the phases: tables with room in them, and a
// whole session over the test environment with its own scratch directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TestEnv.h"
#include "TestSupport.h"
#include "run/RunSequence.h"
#include "run/Session.h"
#include "session/Status.h"

namespace trq::test {

// Allocates the session's tables of requests, matches and magic names.
inline void allocate(Session& s, size_t freqs, size_t matches, size_t magics) {
  s.requests.allocate(freqs);
  s.matches.allocate(matches);
  s.magics.allocate(magics);
}
inline void allocate(Session& s, size_t capacity = 64) {
  allocate(s, capacity, capacity, capacity);
}

// A file offered to the limits: a match of this size, free or refused for
// its password.
struct Offer {
  int32_t size = 0;
  bool isFree = false;
  bool badPassword = false;
};

// Ends the process as trq2 ends it after a phase's status (for a death test
// of a fatal error, with env.echoToStderr set).
[[noreturn]] inline void exitAfter(Session& s, const Status& status) {
  std::exit(status.fatal ? endRun(s, status) : status.exitCode);
}

// A session whose tables are allocated and whose limits are completed as
// TRQ.CFG without limit keys leaves them. The clock stands at 800000000
// (the local time is the host's). Relative paths start in the scratch
// directory, so that nothing of the run lands elsewhere.
struct TestSession {
  explicit TestSession(size_t freqs = 256, size_t matches = 256, size_t magics = 256) {
    env.clock = 800000000;
    env.setCurrentDirectory(dir.path());
    allocate(s, freqs, matches, magics);
    s.settings.maxFreqs = int32_t(freqs);
    s.settings.maxMatches = int32_t(matches);
    s.settings.maxMagics = int32_t(magics);
    s.settings.maxFiles = {0, 0, -1};
    s.settings.maxKB = {0, 0, -1};
    s.settings.maxLevel = {32767, 32767, 32767};
    s.programDir = dir.path() + "/";
  }
  TempDir dir;
  TestEnv env;
  Session s{env};
};

}  // namespace trq::test
