/*
 * Formats the whole text first, then hands it to the environment in a single write.
 */
#include "session/Console.h"

#include <cstdarg>
#include <string>

#include "session/Text.h"

namespace trq {

void printConsole(host::Env& env, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  env.writeConsole(text);
}

}  // namespace trq
