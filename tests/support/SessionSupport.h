// Helpers for the session-control tests: an environment that records the
// console, keeps the test machine's variables out, stops the clock and turns
// the process exit into an exception, plus a runner for the built program
// with its own TRQ.CFG.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "host/Env.h"

namespace trq::test {

// Thrown by TestEnv::exitProcess.
struct ProcessExit {
  int code;
};

class TestEnv : public host::EnvWrapper {
 public:
  TestEnv() : host::EnvWrapper(host::systemEnv()) {}

  std::string console;                        // everything written to the console
  std::map<std::string, std::string> vars;    // the only environment variables seen
  std::optional<uint32_t> clock;              // now(); the real clock when unset
  std::optional<host::LocalTime> brokenDown;  // localTime(); the real one when unset
  std::vector<int> sleeps;                    // seconds asked for

  std::optional<std::string> variable(std::string_view name) override {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  uint32_t now() override { return clock ? *clock : EnvWrapper::now(); }
  host::LocalTime localTime(uint32_t time) override {
    return brokenDown ? *brokenDown : EnvWrapper::localTime(time);
  }
  void sleepSeconds(int seconds) override { sleeps.push_back(seconds); }
  void sleepMilliseconds(int) override {}
  [[noreturn]] void exitProcess(int code) override { throw ProcessExit{code}; }
  void writeConsole(std::string_view bytes) override { console.append(bytes); }
  bool consoleIsUtf8() override { return false; }
};

// A scratch installation: the program is called as <dir>/trq2, so that its
// TRQ.CFG is <dir>/TRQ.CFG. Holds an empty file base in <dir>/TS, an empty
// request list <dir>/in.req and the response list <dir>/out.rsp, so that a
// whole run finds everything it cannot do without.
class Installation {
 public:
  Installation();
  const TempDir& dir() const { return dir_; }
  std::string path(const std::string& relative) const { return dir_ / relative; }
  // The lines that every TRQ.CFG of the installation starts with.
  std::string baseConfig() const;
  // Writes TRQ.CFG: the base lines followed by the extra ones.
  void configure(const std::string& extraLines) const;
  // Runs the program with argument 0 <dir>/trq2 and the given arguments, in
  // the installation's directory.
  RunResult run(const std::vector<std::string>& arguments,
                std::map<std::string, std::string> environment = {}) const;
  // The command-line arguments of an unprotected session with John Doe.
  std::vector<std::string> commandLine() const;

 private:
  TempDir dir_;
};

// The three lines of the box and the empty line, as CP437 bytes.
std::string bannerCp437();

}  // namespace trq::test
