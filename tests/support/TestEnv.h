// The test double of the host environment: a LinuxEnv of its own underneath
// (with the test's drive map and current directory, none of the process's),
// with the console, the clock, the local time, the environment variables, the
// sleeps, the opens, the moment between a file's creation
// and its lock, and the failures of written files under the test's control.
// A test sets the knobs it needs; the defaults map no drive (C: is the host
// root), take relative paths from the process's current directory, capture
// the console, keep the test machine's variables out and record sleeps
// without sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TestFiles.h"
#include "host/Env.h"
#include "host/LinuxEnv.h"

namespace trq::test {

namespace detail {
// The host under a TestEnv, made before the EnvWrapper that forwards to it.
// It lives on the heap, so that a TestEnv can be moved.
struct OwnedHost {
  explicit OwnedHost(const host::HostSetup& setup)
      : hostSetup(setup), linuxEnv(std::make_unique<host::LinuxEnv>(setup)) {}
  host::HostSetup hostSetup;
  std::unique_ptr<host::LinuxEnv> linuxEnv;
};
}  // namespace detail

class TestEnv : private detail::OwnedHost, public host::EnvWrapper {
 public:
  explicit TestEnv(const host::HostSetup& setup = {})
      : detail::OwnedHost(setup), host::EnvWrapper(*linuxEnv) {}

  // ---- the host underneath
  // Drive letter X: is the host directory from now on.
  void mapDrive(char letter, const std::string& hostDirectory);
  // Relative paths start from the host directory from now on.
  void setCurrentDirectory(const std::string& hostDirectory);

  // ---- console
  std::string console;        // everything written to the console
  bool echoToStderr = false;  // also written to stderr, where a death test matches it
  bool utf8Console = false;   // what consoleIsUtf8() says

  // ---- clock and local time
  std::optional<uint32_t> clock;  // now(); the real clock when none
  enum class Zone {
    Host,  // the host's time-zone rules
    Utc,   // local time is UTC, so that a test does not depend on the host's zone
  };
  Zone zone = Zone::Host;
  std::optional<host::LocalTime> brokenDown;  // when set, localTime() gives this for any time
  std::vector<uint32_t> localTimesAsked;      // every time given to localTime(), in order

  // ---- environment variables
  // Variables the test sets (a value) or removes (none).
  std::map<std::string, std::optional<std::string>> variables;
  // Names not in the map: looked up in the real environment when true, not set otherwise.
  bool hostVariables = false;

  // ---- sleeps: recorded, never slept
  std::vector<int> sleptSeconds;  // every sleepSeconds, in order
  long sleptMilliseconds = 0;     // all the time asked for, both kinds, in milliseconds
  int millisecondSleeps = 0;      // how many sleepMilliseconds there were
  std::function<void()> onSleep;  // called after each sleepMilliseconds

  // ---- files
  // Opens of paths for which this is true fail with the status Failed.
  std::function<bool(std::string_view)> refuseOpen;
  // Opens that create a new file (CreateNew) make it first, unlocked, then
  // call this, then open it again for reading and writing with the share
  // asked for: the moment between the creation and the lock in which another
  // run can open the file held open, as long as the test likes.
  std::function<void(std::string_view path)> afterCreate;
  // Files opened for writing whose path faults.appliesTo accepts fail as it
  // says (a write error after N bytes, a full disk, a failing flush).
  FileFaults faults;
  std::vector<std::string> opened;           // every path given to open, in order
  std::vector<std::string> searched;         // every pattern given to findFiles, in order
  std::vector<std::string> madeDirectories;  // every path given to makeDirectory, in order
  // Told of every step that changes what is on the disk, right before it is
  // taken: "open PATH" (an open that creates or empties a file); "write
  // PATH", "truncate PATH" and "sync PATH" of a file opened for anything but
  // reading (PATH as given to open); "rename FROM TO", "remove PATH", "mkdir
  // PATH" and "syncdir PATH".
  std::function<void(const std::string& step)> onStep;

  std::unique_ptr<host::File> open(std::string_view path, host::Access access, host::Share share,
                                   host::Mode mode, host::OpenStatus* status = nullptr) override;
  // The same as open, for the files of this user alone.
  std::unique_ptr<host::File> openPrivate(std::string_view path, host::Access access,
                                          host::Share share, host::Mode mode,
                                          host::OpenStatus* status = nullptr) override;
  std::vector<host::FoundFile> findFiles(std::string_view pattern) override;
  bool makeDirectory(std::string_view path) override;
  bool removeFile(std::string_view path) override;
  bool renameFile(std::string_view from, std::string_view to, host::RenameMode mode) override;
  bool syncDirectory(std::string_view path) override;
  std::optional<std::string> variable(std::string_view name) override;
  uint32_t now() override;
  host::LocalTime localTime(uint32_t time) override;
  void sleepSeconds(int seconds) override;
  void sleepMilliseconds(int milliseconds) override;
  void writeConsole(std::string_view bytes) override;
  bool consoleIsUtf8() override { return utf8Console; }

 private:
  std::unique_ptr<host::File> openAny(std::string_view path, host::Access access, host::Share share,
                                      host::Mode mode, host::OpenStatus* status, bool own);
};

}  // namespace trq::test
