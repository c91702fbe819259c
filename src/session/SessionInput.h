// Who called and where the request and response lists are: from an SRIF
// file or from the command line.
#pragma once

#include "session/RunParts.h"
#include "session/Status.h"

namespace trq {

// The SessionInput phase: fills the caller identity and the two list paths, completes the
// names and prints the session's class. argv[0] is the program's path.
// Fatal when the SRIF file is missing.
Status readSessionInput(host::Env& env, const Settings& settings, Caller& caller, int argc,
                        const char* const* argv);

}  // namespace trq
