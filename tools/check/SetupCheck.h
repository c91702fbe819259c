// The setup check: trq2's configuration, file base, magic and TRASHCAN lists
// and the files it writes, looked at through trq2's own readers on an Env
// that writes nothing, one finding each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/CheckEnv.h"
#include "check/Findings.h"

namespace trq::check {

struct SetupInput {
  std::string program = {};  // trq2's path as the mailer starts it (its argument 0)
  // The file that the mailer starts, as this host finds it (a bare name
  // looked up in PATH); empty: the program path, which is not started here
  // but named by the sysop.
  std::string executable = {};
  std::string environment = {};                       // where the environment comes from, in words
  std::vector<std::string> environmentProblems = {};  // what the environment file could not say
  // The number of arguments that the mailer gives trq2, and where that
  // comes from in words ("binkd's exec line ..."); none: not known, and
  // binkd's exec "trq2 *S", one argument, is assumed.
  std::optional<int> argumentCount = {};
  std::string argumentsFrom = {};
  // The mailer's working directory, which relative paths start from (the
  // CheckEnv's); empty: not known, and relative paths are judged from this
  // check's own directory.
  std::string mailerDirectory = {};
  // The directory in which the mailer has trq2 write its response list
  // (binkd's outbound); empty: not known.
  std::string responseListDirectory = {};
};

// Adds the findings of the setup check, in the order in which trq2 meets
// what they are about.
void checkSetup(CheckEnv& env, const SetupInput& input, Findings& out);

}  // namespace trq::check
