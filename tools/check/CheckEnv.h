// The Env that trq2-check runs trq2's own code on: the host as trq2 would
// find it (the drive map of the environment given), writing nothing
// (host::ReadOnlyEnv), with trq2's environment variables taken from the
// given set, the console captured and no sleeps.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "check/Sandbox.h"
#include "host/LinuxEnv.h"
#include "host/ReadOnlyEnv.h"
#include "host/UserAccess.h"

namespace trq::check {

// The environment variables that trq2 would get, by name.
using Variables = std::map<std::string, std::string>;

// The most of a configuration file, a unit or a script that is read: far
// more than any has. Such a file may be the mailer's user's to write while
// the check runs as root.
constexpr size_t kTextBytes = 1u << 20;

namespace detail {
// The host under a CheckEnv, made before the ReadOnlyEnv that reads through
// to it.
struct CheckHost {
  explicit CheckHost(host::HostSetup setup) : linuxEnv(std::move(setup)) {}
  host::LinuxEnv linuxEnv;
};
}  // namespace detail

class CheckEnv : private detail::CheckHost, public host::ReadOnlyEnv {
 public:
  // The host's drive map comes from the variables; relative paths start
  // from the current directory, or from the one given. With a user, trq2's
  // code finds what that user may read and write: a file the user cannot
  // read does not open (OpenStatus::Failed), a directory the user cannot
  // read has no files, and pathStatus tells whether the user may write.
  // Without one, the rights are those of this process.
  explicit CheckEnv(Variables variables, std::string currentDirectory = {},
                    std::optional<host::HostUser> user = std::nullopt);

  // The mailer's service keeps trq2 from writing, or from seeing, these
  // parts of the file system, whatever their modes.
  void setSandbox(std::vector<SandboxEntry> sandbox) { sandbox_ = std::move(sandbox); }

  // The user whose rights count: the one given, else this process's.
  const host::HostUser& user() const { return user_; }
  // That user's rights on a path, within the sandbox; Unknown on a drive
  // that is not mapped.
  host::PermissionAnswer permission(std::string_view path, int rights);

  // What the console got since the last call, and nothing from now on.
  std::string takeConsole() { return std::exchange(console_, std::string()); }

  std::unique_ptr<host::File> open(std::string_view path, host::Access access, host::Share share,
                                   host::Mode mode, host::OpenStatus* status = nullptr) override;
  std::vector<host::FoundFile> findFiles(std::string_view pattern) override;
  host::ReadStatus readDirectory(
      std::string_view path,
      const std::function<void(const host::DirectoryEntry&)>& entry) override;
  host::PathStatus pathStatus(std::string_view path) override;
  std::optional<std::string> variable(std::string_view name) override;
  void sleepSeconds(int) override {}
  void sleepMilliseconds(int) override {}
  void writeConsole(std::string_view bytes) override { console_.append(bytes); }
  bool consoleIsUtf8() override { return false; }

 private:
  // Denied for the user given, or by the sandbox (never without either).
  bool deniedToUser(std::string_view path, int rights);
  bool judged() const { return userGiven_ || !sandbox_.empty(); }

  Variables variables_;
  std::string console_;
  host::HostUser user_;
  bool userGiven_ = false;
  std::vector<SandboxEntry> sandbox_;
  // Whether a search in a directory is denied, by the rights it needs and
  // the directory's host path.
  std::unordered_map<std::string, bool> searchDenied_;
};

}  // namespace trq::check
