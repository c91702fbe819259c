// Shared pieces of the output tests: the test environment with a fixed
// clock, a TEMP of the test's choice and a captured console; sessions with
// their tables (TestSession.h); an in-memory file for the packet side of the
// template renderer.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "TestEnv.h"
#include "TestSession.h"
#include "TestSupport.h"
#include "host/Env.h"
#include "session/Session.h"

namespace trq::test {

// The environment of the output tests: the clock stands at 1000000000 (9
// September 2001, 01:46:40 UTC) and local time is taken as UTC, so that the
// tests do not depend on the host's zone; variables that a test does not set
// or remove in env.variables come from the real environment.
inline TestEnv outputEnv() {
  TestEnv env;
  env.clock = 1000000000;
  env.zone = TestEnv::Zone::Utc;
  env.hostVariables = true;
  return env;
}

inline MatchEntry& addMatch(Session& s, std::string dir, std::string fileName, int32_t size = 0) {
  MatchEntry& m = *s.matches.add();
  m.dir = dir;
  m.fileName = fileName;
  m.size = size;
  return m;
}

// A file in memory: what the renderer writes into it is kept in bytes.
class MemoryFile : public host::File {
 public:
  std::string bytes;
  long read(void* buffer, size_t n) override {
    size_t k = position_ < bytes.size() ? std::min(n, bytes.size() - position_) : 0;
    bytes.copy(static_cast<char*>(buffer), k, position_);
    position_ += k;
    return long(k);
  }
  bool write(const void* data, size_t n) override {
    if (position_ > bytes.size()) bytes.resize(position_);
    bytes.replace(position_, std::min(n, bytes.size() - position_), static_cast<const char*>(data),
                  n);
    position_ += n;
    return true;
  }
  bool seek(int64_t offset, host::Whence whence) override {
    int64_t base = whence == host::Whence::Start ? 0
                   : whence == host::Whence::End ? int64_t(bytes.size())
                                                 : int64_t(position_);
    if (base + offset < 0) return false;
    position_ = size_t(base + offset);
    return true;
  }
  bool truncate(int64_t length) override {
    bytes.resize(size_t(length));
    return true;
  }
  bool flush() override { return true; }

 private:
  size_t position_ = 0;
};

// Holds a file the way another run holds it (deny-write) until released.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~HeldFile() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace trq::test
