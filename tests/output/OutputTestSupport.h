// Shared pieces of the output tests: the test environment with a fixed
// clock, a TEMP of the test's choice and a captured console; sessions with
// their tables (TestSession.h); the file doubles (TestFiles.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TestEnv.h"
#include "TestFiles.h"
#include "TestSession.h"
#include "TestSupport.h"
#include "host/Env.h"
#include "run/Session.h"

namespace trq::test {

// The environment of the output tests: the clock stands at 1000000000 (9
// September 2001, 01:46:40 UTC) and local time is taken as UTC, so that the
// tests do not depend on the host's zone; variables that a test does not set
// or remove in env.variables come from the real environment.
inline TestEnv outputEnv() {
  TestEnv env;
  env.clock = 1000000000;
  env.zone = TestEnv::Zone::Utc;
  env.hostVariables = true;
  return env;
}

inline MatchEntry& addMatch(Session& s, std::string dir, std::string fileName, int32_t size = 0) {
  MatchEntry& m = *s.matches.add();
  m.dir = dir;
  m.fileName = fileName;
  m.size = size;
  m.hostPath = s.env.hostPath(dir + fileName).value_or("");  // where the scan finds it
  return m;
}

}  // namespace trq::test
