// Whole reads and writes on a host file descriptor, resumed after signals
// and short transfers. For the host layer's own use.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>

namespace trq::host {

// Writes all n bytes; false when a write fails.
inline bool writeWhole(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

// Reads exactly n bytes; false at an error or an end before them.
inline bool readWhole(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

}  // namespace trq::host
