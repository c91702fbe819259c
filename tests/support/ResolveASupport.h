// A session over the real host layer with a fixed clock, a captured console
// and sleeps that only count, for the tests of the request list, the magic
// names and the limits.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "TestSupport.h"
#include "host/Env.h"
#include "session/Session.h"

namespace trq::test {

class TestEnv : public host::EnvWrapper {
 public:
  TestEnv() : EnvWrapper(host::systemEnv()) {}
  uint32_t now() override { return clock; }
  void sleepSeconds(int seconds) override { sleptMilliseconds += 1000 * seconds; }
  void sleepMilliseconds(int ms) override {
    sleptMilliseconds += ms;
    if (onSleep) onSleep();
  }
  void writeConsole(std::string_view bytes) override {
    console += bytes;
    if (echoToStderr) std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  }

  uint32_t clock = 800000000;
  std::string console;
  long sleptMilliseconds = 0;
  std::function<void()> onSleep;
  bool echoToStderr = false;  // where a death test looks for the console
};

// A session whose tables are allocated and whose limits are completed as
// TRQ.CFG without limit keys leaves them.
struct TestSession {
  explicit TestSession(size_t freqs = 256, size_t matches = 256, size_t magics = 256) {
    s.requests.allocate(freqs);
    s.matches.allocate(matches);
    s.magics.allocate(magics);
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
