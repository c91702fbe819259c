// printf to the console.
#pragma once

#include "session/Session.h"
#include "session/Status.h"

namespace trq {

// printf to the console.
void printConsole(host::Env& env, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printConsole(const Session& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace trq
