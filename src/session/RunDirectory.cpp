/*
 * Picks one directory for the run's own files and opens files shared between runs under a lock
 * kept there. The choice is made at the first call and stored in the session's run record, so
 * later calls give the same directory. When neither candidate takes files the choice is empty, and
 * holdShared then locks the shared file itself.
 */
#include "session/RunDirectory.h"

#include <optional>
#include <string>

#include "host/PathRules.h"

namespace trq {

namespace {

std::string withSeparator(std::string dir) {
  // An empty value stays empty, since a lone backslash would mean the root of the current drive.
  if (!dir.empty() && !host::isPathSeparator(dir.back())) dir += '\\';
  return dir;
}

// The directory of the report packet: TEMP's value, or the current
// directory.
std::string packetDirectory(Session& s) {
  if (std::optional<std::string> temp = s.env.variable("TEMP")) return withSeparator(*temp);
  return s.env.fullPath("");
}

// The program's directory, the current one when it is empty.
std::string programDirectory(Session& s) {
  return s.programDir.empty() ? s.env.fullPath("") : s.programDir;
}

bool takesFiles(Session& s, const std::string& dir) {
  const host::PathStatus st = s.env.pathStatus(dir);
  return st.kind == host::PathKind::Directory && st.writable;
}

}  // namespace

const std::string& runDirectory(Session& s) {
  std::optional<std::string>& dir = s.files.runRecord.directory;
  if (!dir) {
    const std::string own = programDirectory(s);
    const std::string fallback = packetDirectory(s);
    dir = takesFiles(s, own) ? own : takesFiles(s, fallback) ? fallback : std::string();
  }
  return *dir;
}

std::string runDirectoryPlaces(Session& s) {
  return programDirectory(s) + " or " + packetDirectory(s);
}

HeldShared holdShared(Session& s, std::string_view path, std::string_view lockName, host::Mode mode,
                      host::LockWait wait) {
  HeldShared held;
  const std::string& dir = runDirectory(s);
  if (dir.empty()) {
    host::HeldOpenResult file = host::openOrCreate(
        s.env, path, mode, host::HeldOpenOptions{.share = host::Share::DenyWrite, .wait = wait});
    held.file = std::move(file.file);
    held.created = file.created;
    held.noLock = file.locked;
    return held;
  }
  // The lock comes before the file, so a run still waiting here has not opened or created path.
  // The name is joined as it is, so dir has to end with a separator.
  host::HeldOpenResult lock = host::openOrCreate(
      s.env, dir + std::string(lockName), host::Mode::Binary,
      host::HeldOpenOptions{
          .share = host::Share::DenyWrite, .wait = wait, .opener = host::Opener::ThisUser});
  // Whatever kept the lock from opening counts as noLock, and path stays unopened.
  if (!lock.file) {
    held.noLock = true;
    return held;
  }
  host::HeldOpenResult file = host::openOrCreate(s.env, path, mode, host::HeldOpenOptions{});
  held.lock = std::move(lock.file);
  held.file = std::move(file.file);
  held.created = file.created;
  return held;
}

}  // namespace trq
