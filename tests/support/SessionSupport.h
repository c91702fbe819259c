// Helpers for the session-control tests: the test environment (TestEnv.h,
// whose defaults record the console, keep the test machine's variables out
// and turn the process exit into an exception) and a runner for the built
// program with its own TRQ.CFG.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestSupport.h"

namespace trq::test {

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

// The three lines of the box and the empty line, as CP437 bytes and in UTF-8.
std::string bannerCp437();
std::string bannerUtf8();

}  // namespace trq::test
