/*
 * Chooses one writable directory for a run and opens shared files under a lock file kept there.
 * runDirectory stores its choice in the run's record, so later calls with that record don't look
 * at the disk again. holdShared builds the lock's path from that choice.
 */
#include "output/RunDirectory.h"

#include <optional>
#include <string>

#include "host/PathRules.h"

namespace trq {

namespace {

// An empty dir stays empty: a lone backslash would name the root.
std::string withSeparator(std::string dir) {
  if (!dir.empty() && !host::isPathSeparator(dir.back())) dir += '\\';
  return dir;
}

// The directory of the report packet: TEMP's value, or the current
// directory.
std::string packetDirectory(host::Env& env) {
  if (std::optional<std::string> temp = env.variable("TEMP")) return withSeparator(*temp);
  return env.fullPath("");
}

// The program's directory, the current one when it is empty.
std::string programDirectory(host::Env& env, const std::string& programDir) {
  return programDir.empty() ? env.fullPath("") : programDir;
}

bool takesFiles(host::Env& env, const std::string& dir) {
  const host::PathStatus st = env.pathStatus(dir);
  return st.kind == host::PathKind::Directory && st.writable;
}

}  // namespace

const std::string& runDirectory(host::Env& env, const std::string& programDir, RunRecord& record) {
  std::optional<std::string>& dir = record.directory;
  if (!dir) {
    const std::string own = programDirectory(env, programDir);
    const std::string fallback = packetDirectory(env);
    // An empty string, unlike an unset value, means that the search was made and neither place
    // takes files.
    dir = takesFiles(env, own) ? own : takesFiles(env, fallback) ? fallback : std::string();
  }
  return *dir;
}

std::string runDirectoryPlaces(host::Env& env, const std::string& programDir) {
  return programDirectory(env, programDir) + " or " + packetDirectory(env);
}

HeldShared holdShared(host::Env& env, const std::string& programDir, RunRecord& record,
                      std::string_view path, std::string_view lockName, host::Mode mode,
                      host::LockWait wait) {
  HeldShared held;
  const std::string& dir = runDirectory(env, programDir, record);
  if (dir.empty()) {
    // With no place for a lock file, the file serves as its own lock through DenyWrite, so noLock
    // reports that the file itself was found locked.
    host::HeldOpen file = host::openOrCreate(
        env, path, mode, host::HeldOpenOptions{.share = host::Share::DenyWrite, .wait = wait});
    held.file = std::move(file.file);
    held.created = file.created;
    held.noLock = file.locked;
    return held;
  }
  host::HeldOpen lock = host::openOrCreate(
      env, dir + std::string(lockName), host::Mode::Binary,
      host::HeldOpenOptions{
          .share = host::Share::DenyWrite, .wait = wait, .opener = host::Opener::ThisUser});
  if (!lock.file) {
    held.noLock = true;
    return held;
  }
  // Opened only once the lock is held. held.file can still be null here while noLock stays false.
  host::HeldOpen file = host::openOrCreate(env, path, mode, host::HeldOpenOptions{});
  held.lock = std::move(lock.file);
  held.file = std::move(file.file);
  held.created = file.created;
  return held;
}

}  // namespace trq
