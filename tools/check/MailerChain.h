// How the mailer starts trq2: from binkd's configuration through each exec
// line that handles request lists, the shell that runs its command and the
// wrapper scripts that this starts, to the program at the end, with the
// arguments, the environment, the working directory and the user it gets.
// Every step is a finding; each trq2 that is reached is then checked as the
// mailer starts it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/CheckEnv.h"
#include "check/Findings.h"
#include "check/ServiceUnit.h"
#include "check/SetupCheck.h"
#include "host/Env.h"
#include "host/LinuxEnv.h"
#include "host/UserAccess.h"

namespace trq::check {

struct ChainSetup {
  host::Env& files;                      // reads the mailer's files by their host paths
  host::VariableLookup processVariable;  // this process's environment
  std::vector<std::string> unitDirectories = systemUnitDirectories();
  std::optional<std::string> user = {};  // --user: the user trq2 runs as
  std::optional<std::string> cwd = {};   // --cwd: the mailer's working directory
};

// One trq2 as the mailer starts it, ready for the setup check.
struct Trq2Start {
  SetupInput input;
  Variables variables;  // the ones trq2 reads
  std::optional<host::HostUser> user;
  std::vector<SandboxEntry> sandbox;
};

// --binkd FILE: binkd's configuration, the user it runs as, its inbound
// and outbound, every exec line for request lists and where it leads. The
// trq2s that are reached, in the order of the exec lines; none when no
// exec line reaches one (an ERROR says so).
std::vector<Trq2Start> followBinkd(const ChainSetup& setup, const std::string& configPath,
                                   Findings& out);

// Whether the text of an --env FILE is a script that starts a program (a
// wrapper): one with an exec line, or a command that runs a trq2 or passes
// the script's arguments on. Otherwise its assignments are the environment
// as they stand.
bool isWrapperScript(const std::string& text);

// --env FILE for a wrapper: the trq2 it starts, with the environment it
// gets from the script alone, and the SRIF file that binkd's "*S" gives as
// its one argument. None when it reaches no trq2 (the findings say why).
std::optional<Trq2Start> followWrapper(const ChainSetup& setup, const std::string& script,
                                       const std::string& text, Findings& out);

}  // namespace trq::check
