// The explanation of a session: trq2's phases run on an Env that writes
// nothing, for request lines given as a caller sends them, with an observer
// that hears every decision of the resolution as it is made. One finding a
// decision, then the response list, the report and the activity log's
// lines as trq2 would write them.
#pragma once

#include <string>
#include <vector>

#include "check/CheckEnv.h"
#include "check/Findings.h"
#include "run/Session.h"

namespace trq::check {

struct ExplainInput {
  std::string program = {};  // trq2's path as the mailer starts it (its argument 0)
  CallerClass callerClass = CallerClass::Unsecure;
  NetAddress address = {};
  std::string sysop = "Sysop";
  std::vector<std::string> requests = {};  // request lines as a caller sends them
};

// Adds the findings of the explanation, in the order of trq2's phases:
// the session, each request with the path of its decision, the limits,
// then the response list, the report and the log's lines.
void explainSession(CheckEnv& env, const ExplainInput& input, Findings& out);

}  // namespace trq::check
