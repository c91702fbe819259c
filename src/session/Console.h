// printf to the console.
#pragma once

#include "host/Env.h"

namespace trq {

// printf to the console.
void printConsole(host::Env& env, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace trq
