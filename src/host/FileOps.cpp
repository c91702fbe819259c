#include "host/FileOps.h"

#include <optional>

#include "host/PathRules.h"

namespace trq::host {

HeldOpen openOrCreate(Env& env, std::string_view path, Mode mode, const HeldOpenOptions& options) {
  auto openAs = [&](Access access, OpenStatus* status) {
    return options.opener == Opener::ThisUser
               ? env.openPrivate(path, access, options.share, mode, status)
               : env.open(path, access, options.share, mode, status);
  };
  int retries = 0;
  // Each pass either opens the file, gives up, counts one retry, or finds the
  // file created by another run after it was found missing; the passes are
  // bounded all the same.
  for (int passes = 0; passes <= 2 * options.wait.retries + 2; ++passes) {
    OpenStatus status = OpenStatus::Ok;
    auto file = openAs(Access::ReadWrite, &status);
    if (file) return {std::move(file), false, false};
    if (status == OpenStatus::NotFound) {
      file = openAs(Access::CreateNew, &status);
      if (file) return {std::move(file), true, false};
      if (status == OpenStatus::Exists) continue;  // another run has just made it
    }
    if (status != OpenStatus::Locked) return {};
    if (++retries > options.wait.retries) return {{}, false, true};
    env.sleepMilliseconds(options.wait.pauseMilliseconds);
  }
  return {};
}

AppendResult appendLines(File& file, std::string_view text) {
  const int64_t end = file.size();
  if (end < 0) return AppendResult::Undone;  // nothing written: no end to go back to
  char last = '\n';
  // In text mode a carriage return reads as nothing: a line cut after it
  // gets its line end too.
  if (end > 0 && (!file.seek(-1, Whence::End) || file.read(&last, 1) != 1)) last = '\0';
  std::string whole;
  whole.reserve(text.size() + 1);
  if (last != '\n') whole.push_back('\n');
  whole.append(text.data(), text.size());
  if (file.seek(0, Whence::End) && file.write(whole)) return AppendResult::Whole;
  return file.truncate(end) ? AppendResult::Undone : AppendResult::Cut;
}

std::optional<std::string> readFileText(Env& env, std::string_view path, size_t limit) {
  auto file = env.open(path, Access::Read, Share::DenyNone, Mode::Binary);
  if (!file) return std::nullopt;
  std::string text;
  char chunk[65536];
  while (text.size() < limit) {
    const long n = file->read(chunk, std::min(sizeof chunk, limit - text.size()));
    if (n <= 0) break;
    text.append(chunk, size_t(n));
  }
  return text;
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
