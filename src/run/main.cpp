// trq2: answers the file request of one mail session.
#include "host/Env.h"
#include "run/RunSequence.h"
#include "session/Session.h"

int main(int argc, char** argv) {
  trq::host::Env& env = trq::host::systemEnv();
  trq::Session session(env);
  return trq::runSession(session, argc, argv);
}
