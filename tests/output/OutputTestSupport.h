// Shared pieces of the output tests: an Env with a fixed clock, a TEMP of
// the test's choice and a captured console; a session with its tables; an
// in-memory file for the packet side of the template renderer.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "host/Env.h"
#include "session/Session.h"

namespace trq::test {

class TestEnv : public host::EnvWrapper {
 public:
  TestEnv() : host::EnvWrapper(host::systemEnv()) {}

  uint32_t clock = 1000000000;  // 9 September 2001, 01:46:40 UTC
  // Variables the test sets (a value) or removes (none); others are passed on.
  std::map<std::string, std::optional<std::string>> variables;
  std::string console;
  bool consoleToStderr = false;  // for death tests, whose output is matched on stderr
  int sleptMilliseconds = 0;
  int sleepCalls = 0;
  std::function<void()> onSleep;
  // Opens of paths for which this is true fail with the status Failed.
  std::function<bool(std::string_view)> refuseOpen;
  std::vector<std::string> madeDirectories;
  std::vector<std::string> opened;  // every path given to open, in order

  std::unique_ptr<host::File> open(std::string_view path, host::Access access, host::Share share,
                                   host::Mode mode, host::OpenStatus* status = nullptr) override {
    opened.emplace_back(path);
    if (refuseOpen && refuseOpen(path)) {
      if (status) *status = host::OpenStatus::Failed;
      return nullptr;
    }
    return host::EnvWrapper::open(path, access, share, mode, status);
  }
  bool makeDirectory(std::string_view path) override {
    madeDirectories.emplace_back(path);
    return host::EnvWrapper::makeDirectory(path);
  }
  std::optional<std::string> variable(std::string_view name) override {
    auto it = variables.find(std::string(name));
    if (it != variables.end()) return it->second;
    return host::EnvWrapper::variable(name);
  }
  uint32_t now() override { return clock; }
  // Local time is taken as UTC, so that the tests do not depend on the host's zone.
  host::LocalTime localTime(uint32_t time) override {
    time_t t = time_t(time);
    struct tm tm;
    gmtime_r(&t, &tm);
    host::LocalTime out;
    out.day = tm.tm_mday;
    out.month = tm.tm_mon;
    out.year = tm.tm_year + 1900;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    return out;
  }
  void sleepSeconds(int) override {}
  void sleepMilliseconds(int ms) override {
    sleptMilliseconds += ms;
    ++sleepCalls;
    if (onSleep) onSleep();
  }
  void writeConsole(std::string_view bytes) override {
    console.append(bytes);
    if (consoleToStderr) std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  }
  bool consoleIsUtf8() override { return false; }
};

// A session with room in its tables.
inline void allocate(Session& s, size_t capacity = 64) {
  s.requests.allocate(capacity);
  s.matches.allocate(capacity);
  s.magics.allocate(capacity);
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
