/*
 * Builds the status of a fatal error: the message is formatted at full length first, then cut to
 * kLineCapacity characters.
 */
#include "session/Status.h"

#include <cstdarg>

#include "session/LineReader.h"
#include "session/Text.h"

namespace trq {

Status Status::fatalError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = formatTextV(format, args);
  va_end(args);
  if (message.size() > kLineCapacity) message.resize(kLineCapacity);
  return {code, true, std::move(message)};
}

}  // namespace trq
