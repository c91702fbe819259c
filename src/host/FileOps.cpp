#include "host/FileOps.h"

#include <optional>

#include "host/PathRules.h"

namespace trq::host {

HeldOpen openOrCreate(Env& env, std::string_view path, Mode mode, Share share, LockWait wait) {
  int retries = 0;
  // Each pass either opens the file, gives up, counts one retry, or finds the
  // file created by another run after it was found missing; the passes are
  // bounded all the same.
  for (int passes = 0; passes <= 2 * wait.retries + 2; ++passes) {
    OpenStatus status = OpenStatus::Ok;
    auto file = env.open(path, Access::ReadWrite, share, mode, &status);
    if (file) return {std::move(file), false};
    if (status == OpenStatus::NotFound) {
      file = env.open(path, Access::CreateNew, share, mode, &status);
      if (file) return {std::move(file), true};
      if (status == OpenStatus::Exists) continue;  // another run has just made it
    }
    if (status != OpenStatus::Locked || ++retries > wait.retries) return {};
    env.sleepMilliseconds(wait.pauseMilliseconds);
  }
  return {};
}

std::string hostPathOrText(Env& env, std::string_view path) {
  std::optional<std::string> host = env.hostPath(path);
  return host ? *host : std::string(path);
}

void makeDirectoryLevels(Env& env, std::string_view path, LastComponent last,
                         const std::function<bool()>& doneAfterLevel) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (!isPathSeparator(path[i])) continue;
    env.makeDirectory(path.substr(0, i));
    if (doneAfterLevel && doneAfterLevel()) return;
  }
  if (last == LastComponent::Directory && !path.empty()) env.makeDirectory(path);
}

}  // namespace trq::host
