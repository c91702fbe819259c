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

#include "host/DirectoryListing.h"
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
  // Which listings are kept between runs; the store's directory is set by
  // keepListingsIn, none before.
  StoreRules listings = {};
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
  void keepListingsIn(std::string_view directory) override;

  // How many times a directory was read for its names.
  long directoryReads() const { return directoryReads_; }

 private:
  // open and openPrivate.
  std::unique_ptr<File> openFile(std::string_view path, Access access, Share share, Mode mode,
                                 OpenStatus* status, bool own);
  std::string currentDirectory() const;
  std::optional<std::string> translate(std::string_view path);
  std::optional<std::string_view> findIgnoringCase(const std::string& dir, std::string_view name);
  // The names in a directory, kept while the directory stays unchanged (and
  // between runs, for a large one, in the store that keepListingsIn names).
  // They are sorted by bytes only when a search with wildcards first needs
  // them so.
  DirectoryListing& listing(const std::string& dir);
  // Drops the listing of the directory that holds this host path, after
  // this process changed a name in it.
  void changedIn(const std::string& hostPath);

  HostSetup setup_;
  std::unordered_map<std::string, DirectoryListing> listings_;
  DirectoryListing scratch_;  // the empty listing of a directory that is not there
  long directoryReads_ = 0;
  mutable std::string processDirectory_;  // the process's, once asked
};

}  // namespace trq::host
