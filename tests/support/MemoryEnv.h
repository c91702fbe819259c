// A host environment whose file system lives in memory: files are served
// from memory and what the program writes is kept there, nothing reaches the
// disk. Paths are path texts as the program writes them: "\" and "/" both
// separate, a run of them counts as one, "X:" names a drive, a path that
// begins with a separator lies on drive C:, any other path is relative to the
// current directory, and names are found without regard to letter case. Only
// drives that hold something are there (C: always). The clock stands where
// the test puts it, local time is UTC, sleeps are counted and not slept, the
// console is kept. The host path of a
// path is "X:/DIR/NAME" in the letter case of what exists. In place of a file a
// test can put a directory, a FIFO or a symbolic-link loop: none of them
// opens as a file, and the directory search passes them over, as on the
// host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TestEnv.h"
#include "host/Env.h"

namespace trq::test {

class MemoryEnv : public host::Env {
 public:
  // What stands at a path.
  enum class Kind { File, Directory, Fifo, LinkLoop };

  MemoryEnv();

  // ---- the file system
  // Puts a file (and the directories above it) with its bytes and time.
  void putFile(std::string_view path, std::string_view bytes, uint32_t time = 1000000000);
  // Puts a directory, a FIFO or a symbolic-link loop (and the directories above it).
  void put(std::string_view path, Kind kind);
  // The bytes of the file at the path; none when no file stands there.
  std::optional<std::string> file(std::string_view path) const;
  // What stands at the path; none when nothing does.
  std::optional<Kind> kind(std::string_view path) const;
  // The paths of every file, in the letter case in which they were made, in
  // the order of their names ignoring case.
  std::vector<std::string> filePaths() const;
  // Holds the file the way another run holds it (deny-write), or lets it go.
  void holdByAnotherRun(std::string_view path, bool held);
  // Relative paths start here from now on (a path text, "C:\" at first).
  void setCurrentDirectory(std::string_view path) { currentDirectory_ = std::string(path); }

  // ---- the rest of the host
  std::string console;                                          // everything written to it
  uint32_t clock = 800000000;                                   // now()
  std::map<std::string, std::optional<std::string>> variables;  // the only ones that are set
  long sleptMilliseconds = 0;                                   // all the time asked for

  std::unique_ptr<host::File> open(std::string_view path, host::Access access, host::Share share,
                                   host::Mode mode, host::OpenStatus* status = nullptr) override;
  std::vector<host::FoundFile> findFiles(std::string_view pattern) override;
  bool makeDirectory(std::string_view path) override;
  bool removeFile(std::string_view path) override;
  bool renameFile(std::string_view from, std::string_view to, host::RenameMode mode) override;
  bool setFileTime(std::string_view path, uint32_t time) override;
  host::ReadStatus readDirectory(
      std::string_view path,
      const std::function<void(const host::DirectoryEntry&)>& entry) override;
  std::string fileIdentity(std::string_view path) override;
  bool sameFile(std::string_view a, std::string_view b) override;
  host::PathStatus pathStatus(std::string_view path) override;
  int64_t processId() override { return 4242; }
  bool errorIsTerminal() override { return false; }
  std::string fullPath(std::string_view name) override;
  std::optional<std::string> hostPath(std::string_view path) override;
  std::optional<std::string> variable(std::string_view name) override;
  uint32_t now() override { return clock; }
  host::LocalTime localTime(uint32_t time) override;
  void sleepSeconds(int seconds) override { sleptMilliseconds += 1000L * seconds; }
  void sleepMilliseconds(int milliseconds) override { sleptMilliseconds += milliseconds; }
  void writeConsole(std::string_view bytes) override { console.append(bytes); }
  bool consoleIsUtf8() override { return false; }

  // One entry of the file system; shared with the files open on it.
  struct Node {
    Kind kind = Kind::File;
    std::string name;  // the last component as it was written when the entry was made
    std::string bytes;
    uint32_t time = 0;
    bool held = false;         // an open file holds it deny-write
    bool heldByOther = false;  // another run holds it
  };

 private:
  // The key of a path: "X:" and "/" with each component upper-cased; the
  // components as written alongside. None when the path names nothing.
  struct Place {
    std::string key;
    std::vector<std::string> components;  // as written, "." and ".." resolved
    char drive = 'C';
  };
  std::optional<Place> place(std::string_view path) const;
  std::shared_ptr<Node> node(const std::string& key) const;
  std::shared_ptr<Node> nodeAt(std::string_view path) const;
  static std::string parentKey(const std::string& key);
  bool parentIsDirectory(const std::string& key) const;
  // Makes every directory above the place (and the drive's root).
  void makeParents(const Place& p);

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::string currentDirectory_ = "C:\\";
};

}  // namespace trq::test
