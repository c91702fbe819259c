// The setup check: trq2's configuration, file base, magic and TRASHCAN lists
// and the files it writes, looked at through trq2's own readers on an Env
// that writes nothing, one finding each.
#pragma once

#include <string>
#include <vector>

#include "check/CheckEnv.h"
#include "check/Findings.h"

namespace trq::check {

struct SetupInput {
  std::string program = {};      // trq2's path as the mailer starts it (its argument 0)
  std::string environment = {};  // where the environment comes from, in words
  std::vector<std::string> environmentProblems = {};  // what the environment file could not say
};

// Adds the findings of the setup check, in the order in which trq2 meets
// what they are about.
void checkSetup(CheckEnv& env, const SetupInput& input, Findings& out);

}  // namespace trq::check
