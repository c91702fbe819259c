/*
 * Text is formatted into a stack buffer first, and a second time into an exactly sized string only
 * when it proves too long.
 */
#include "session/Text.h"

#include <cstdio>

namespace trq {

std::string formatTextV(const char* format, va_list args) {
  va_list copy;
  // The first pass consumes its list, so args stays unread for the second.
  va_copy(copy, args);
  char small[256];
  int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  // 255 characters still fit; 256 leave no room for the NUL.
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, size_t(needed));
  std::string out(size_t(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(size_t(needed));
  return out;
}

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = formatTextV(format, args);
  va_end(args);
  return out;
}

}  // namespace trq
