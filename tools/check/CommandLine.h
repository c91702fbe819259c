// The command line of trq2-check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/Session.h"

namespace trq::check {

struct Options {
  std::optional<std::string> program;  // --program PATH: trq2, whose TRQ.CFG is read
  std::optional<std::string> envFile;  // --env FILE: the environment trq2 would get
  std::optional<std::string> binkd;    // --binkd FILE: binkd's configuration, the whole chain
  std::optional<std::string> cwd;      // --cwd DIR: the mailer's working directory
  std::optional<std::string> user;     // --user NAME: the user the mailer runs trq2 as
  bool json = false;                   // --json
  bool help = false;                   // --help
  // The session that the requests are explained for.
  std::optional<CallerClass> callerClass;  // --secure or --unsecure
  std::optional<NetAddress> address;       // --address Z:N/F.P
  std::optional<std::string> sysop;        // --sysop NAME
  // Request lines as a caller sends them; none: the setup check.
  std::vector<std::string> requests;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // what is wrong with the command line; empty when nothing is
};

// The arguments after argument 0.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();

}  // namespace trq::check
