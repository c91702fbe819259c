// An Env that reads through to another one and writes nothing, for a program
// that runs the program's own code to look at a system without changing it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/Env.h"

namespace trq::host {

// Every open for anything but reading, every new directory, every removal and
// every rename fails the way it fails on a read-only disk: the open gives no
// file and the status Failed, the others give false; no listing is kept
// between runs. Opens for reading pass
// through, always deny-none, so that a look at a file never holds it against
// a run that shares it. Directory searches, path translation, pathStatus (the
// real host's answer: it changes nothing), the environment, the clock and
// the console pass through unchanged.
//
// It can also serve files from memory: a path given to serveFile opens for
// reading as a file that holds the given bytes (text mode applied as to a
// file on disk), whatever is on disk there, and an open of it for writing
// fails like any other. Served files are found by open and pathStatus only,
// not by findFiles.
class ReadOnlyEnv : public EnvWrapper {
 public:
  explicit ReadOnlyEnv(Env& target) : EnvWrapper(target) {}

  // From now on the path opens as a read-only file of these bytes. Paths are
  // the same when the host finds them at the same place, letter case
  // ignored (paths of a drive that is not mapped: when their texts are).
  void serveFile(std::string_view path, std::string bytes);
  // The path is the real host's again.
  void stopServing(std::string_view path);

  std::unique_ptr<File> open(std::string_view path, Access access, Share share, Mode mode,
                             OpenStatus* status = nullptr) override;
  // As open: only reads pass.
  std::unique_ptr<File> openPrivate(std::string_view path, Access access, Share share, Mode mode,
                                    OpenStatus* status = nullptr) override {
    return open(path, access, share, mode, status);
  }
  bool makeDirectory(std::string_view path) override;
  bool removeFile(std::string_view path) override;
  bool renameFile(std::string_view from, std::string_view to, RenameMode mode) override;
  bool setFileTime(std::string_view, uint32_t) override { return false; }
  PathStatus pathStatus(std::string_view path) override;

 private:
  std::string servedKey(std::string_view path);
  std::shared_ptr<const std::string> served(std::string_view path);

  std::unordered_map<std::string, std::shared_ptr<const std::string>> served_;
};

}  // namespace trq::host
