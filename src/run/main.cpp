// trq2: answers the file request of one mail session.
#include <cstdio>
#include <cstdlib>

#include "host/Env.h"
#include "run/RunSequence.h"
#include "run/Session.h"

int main(int argc, char** argv) {
  trq::host::Env& env = trq::host::systemEnv();
  trq::Session session(env);
  const int code = trq::runSession(session, argc, argv);
  // The system closes the run's files and takes its memory back: tearing
  // the Session down piece by piece took up to a sixth of a large run.
  std::fflush(stdout);
  std::exit(code);
}
