// Text mode on reading: carriage returns are dropped and a Ctrl-Z ends the
// file. One rule for every kind of file the host layer hands out.
#pragma once

#include <cstddef>

namespace trq::host {

// Filters n bytes just read, in place: drops every CR and stops at a Ctrl-Z,
// which sets `ended` (the bytes from it on are dropped). Returns how many
// bytes are kept at the front of the buffer.
inline size_t keepTextBytes(char* bytes, size_t n, bool& ended) {
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c == '\x1A') {
      ended = true;
      break;
    }
    if (c != '\r') bytes[kept++] = c;
  }
  return kept;
}

}  // namespace trq::host
