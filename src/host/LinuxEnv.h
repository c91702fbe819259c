// The Linux implementation of the host layer. What it would otherwise take
// from the process behind the caller's back (the drive map, the locale, the
// current directory) it is given when it is made: systemEnv() gives it the
// process's own, a test gives it its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/Env.h"

namespace trq::host {

struct HostSetup {
  // The host directory of each drive letter (upper case). C: is "/" unless
  // it is given here; any other drive that is not given is not there.
  std::map<char, std::string> drives = {};
  // The console's locale name; consoleIsUtf8() is true when it names UTF-8.
  std::string locale = {};
  // The host directory that relative paths start from; empty: the process's
  // current directory.
  std::string currentDirectory = {};
};

// Gives the value of an environment variable, none when it is not set.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The setup that a set of environment variables gives: drive X: from
// TRQ_DRIVE_X (an empty value maps nothing), the locale from LC_ALL, else
// LC_CTYPE, else LANG (the first that is set and not empty), the process's
// current directory.
HostSetup hostSetupFrom(const VariableLookup& variable);

// The setup of this process, from its own environment.
HostSetup processSetup();

// The name of the variable that maps a drive: TRQ_DRIVE_ and the letter in
// upper case.
std::string driveVariable(char drive);

// The host path of the running program's file; none when the host does not
// tell it.
std::optional<std::string> runningProgramPath();

class LinuxEnv : public Env {
 public:
  explicit LinuxEnv(HostSetup setup) : setup_(std::move(setup)) {}

  std::unique_ptr<File> open(std::string_view path, Access access, Share share, Mode mode,
                             OpenStatus* status = nullptr) override;
  std::unique_ptr<File> openPrivate(std::string_view path, Access access, Share share, Mode mode,
                                    OpenStatus* status = nullptr) override;
  std::vector<FoundFile> findFiles(std::string_view pattern) override;
  ReadStatus readDirectory(std::string_view path,
                           const std::function<void(const DirectoryEntry&)>& entry) override;
  bool makeDirectory(std::string_view path) override;
  bool removeFile(std::string_view path) override;
  bool renameFile(std::string_view from, std::string_view to, RenameMode mode) override;
  bool syncDirectory(std::string_view path) override;
  bool setFileTime(std::string_view path, uint32_t time) override;
  std::string fileIdentity(std::string_view path) override;
  bool sameFile(std::string_view a, std::string_view b) override;
  std::string fullPath(std::string_view name) override;
  PathStatus pathStatus(std::string_view path) override;
  int64_t processId() override;
  std::optional<std::string> hostPath(std::string_view path) override { return translate(path); }
  std::optional<std::string> variable(std::string_view name) override;
  uint32_t now() override;
  LocalTime localTime(uint32_t time) override;
  void sleepSeconds(int seconds) override { sleepMilliseconds(seconds * 1000); }
  void sleepMilliseconds(int milliseconds) override;
  void writeConsole(std::string_view bytes) override;
  bool consoleIsUtf8() override;
  bool errorIsTerminal() override;

  // How many times a directory was read for its names.
  long directoryReads() const { return directoryReads_; }

 private:
  // The names of a directory, read when a lookup that ignores case first
  // needs them, and read anew by each search with wildcards. A name that
  // this process adds to the directory or removes from it, by any path, is
  // added or removed here too; until the next search, lookups do not see
  // what other processes change. (A directory's times cannot tell: they
  // move in ticks of milliseconds, in which a run makes several changes.)
  struct DirectoryNames {
    uint64_t device = 0;  // the directory, to tell it by another path
    uint64_t inode = 0;
    std::string text;              // the names, each ended by a NUL
    std::vector<uint32_t> starts;  // where each name begins in text, in no order
    // The names by their upper case (open addressing, at most half full):
    // 1 + the index in starts of the first in byte order of the names equal
    // but for case; 0: an empty slot.
    std::vector<uint32_t> table;

    std::string_view at(uint32_t start) const { return std::string_view(text.data() + start); }
    // The first name in byte order that equals this one ignoring ASCII
    // case; empty when none does.
    std::string_view firstIgnoringCase(std::string_view name) const;
    void add(std::string_view name);  // when it is not there yet
    void remove(std::string_view name);
    void index();
    void place(uint32_t k);
  };

  // open and openPrivate.
  std::unique_ptr<File> openFile(std::string_view path, Access access, Share share, Mode mode,
                                 OpenStatus* status, bool own);
  std::string currentDirectory() const;
  std::optional<std::string> translate(std::string_view path);
  // The entry of the host directory that a component names: the entry of
  // exactly that name, else the name in ASCII lower case, else the first
  // name in byte order that equals it ignoring ASCII case. Empty when there
  // is none.
  std::string entryFor(const std::string& dir, std::string_view component);
  const DirectoryNames* namesOf(const std::string& dir, bool fresh);
  // This process added or removed the entry at this host path: the names of
  // its directory in hand follow.
  void changedIn(const std::string& hostPath, bool added);

  HostSetup setup_;
  std::unordered_map<std::string, DirectoryNames> names_;  // by host path of the directory
  // The host paths of the directory parts of path texts (up to their last
  // separator) whose every component exists, by their texts.
  std::map<std::string, std::string, std::less<>> directories_;
  long directoryReads_ = 0;
  mutable std::string processDirectory_;  // the process's, once asked
};

}  // namespace trq::host
