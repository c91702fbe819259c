// The host layer: the one place where the program talks to the operating
// system. Everything outside src/host/ reaches files, directories, the
// environment, the clock, the console and the process exit through Env, so a
// test can hand the code a clock or a file system of its own.
//
// Paths given to Env are the program's own path texts, written the way the
// sysop configures them: "\" and "/" both separate, a leading "X:" names a
// drive (by the host's drive map, which the process takes from TRQ_DRIVE_X;
// C: is "/" unless mapped), and names are found without regard to letter
// case. Env translates them to host paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trq::host {

enum class Access {
  Read,       // an existing file, for reading
  ReadWrite,  // an existing file, for reading and writing; never created, never truncated
  Create,     // for writing; created, or emptied when it exists
  CreateNew,  // for writing (and reading back); created only when no file of that name exists
};

enum class Share {
  DenyNone,   // other processes may read and write the file
  DenyWrite,  // held exclusively from the open to the close; a second DenyWrite open fails
};

enum class Mode {
  Binary,  // bytes pass unchanged
  Text,    // reading drops CR and ends at Ctrl-Z; writing turns every LF into CR LF
};

enum class OpenStatus {
  Ok,
  NotFound,  // the file (or its directory, or its drive) does not exist
  Exists,    // CreateNew: a file of that name exists already
  Locked,    // another process holds the file with DenyWrite
  Failed,    // any other failure (rights, not a regular file, ...)
};

enum class Whence { Start, Current, End };

// What renameFile does when a file of the new name exists.
enum class RenameMode {
  Replace,    // the existing file is replaced, in one step
  NoReplace,  // the rename fails and the existing file stays as it is
};

// An open file. Closing it (destroying the object) releases its share lock.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes. Returns the number of bytes delivered, 0 at the end of
  // the file (in text mode also at a Ctrl-Z), -1 on a read error.
  virtual long read(void* buffer, size_t n) = 0;
  // Writes n bytes (text mode: every LF is written as CR LF). False on error.
  [[nodiscard]] virtual bool write(const void* data, size_t n) = 0;
  [[nodiscard]] bool write(std::string_view text) { return write(text.data(), text.size()); }
  // Positions the file; in text mode the position is a byte offset on disk.
  [[nodiscard]] virtual bool seek(int64_t offset, Whence whence) = 0;
  // Cuts the file to the given length (used when a file is rewritten in place).
  [[nodiscard]] virtual bool truncate(int64_t length) = 0;
  // Writes out what is buffered.
  [[nodiscard]] virtual bool flush() = 0;
  // Writes out what is buffered and waits until the file's data are on the
  // disk, so that a file renamed into place afterwards is whole after a
  // crash. A file without a disk of its own just flushes.
  [[nodiscard]] virtual bool sync() { return flush(); }
  // Closes the file, which takes no more calls after it. False when the
  // system reports only now that what was written did not all arrive (a
  // network file system may tell a full disk no sooner).
  [[nodiscard]] virtual bool close() { return flush(); }
  // The file's length in bytes (on disk, in text mode too); -1 when it
  // cannot be told.
  virtual int64_t size() { return -1; }
};

// One result of a directory search.
struct FoundFile {
  std::string name;      // the name as it is on disk
  int64_t size = 0;      // bytes
  uint32_t time = 0;     // last-write time, seconds since 1970
  std::string hostPath;  // where it is: a host path, '/' separators, the letter case on disk
};

// What an entry of a directory is.
enum class EntryKind {
  File,       // a regular file, or a symbolic link to one
  Directory,  // a directory (a link to one is Other, so that a walk cannot loop)
  Other,      // a FIFO, a device, a socket, a link to nothing or to a directory
};

// One entry of a directory read; the name is valid during the call only.
struct DirectoryEntry {
  std::string_view name;
  EntryKind kind = EntryKind::Other;
};

enum class ReadStatus {
  Ok,
  NotFound,  // the directory (or its drive) does not exist
  Failed,    // it cannot be read, or a read failed part-way
};

// What a path names on the host.
enum class PathKind {
  Missing,    // nothing of that name (or its directory, or its drive, is not there)
  File,       // a regular file, or a link to one
  Directory,  // a directory, or a link to one
  Other,      // anything else: a device, a FIFO, a socket
};

// What a path names and whether this process may write there, found without
// opening, creating or changing anything.
struct PathStatus {
  PathKind kind = PathKind::Missing;
  // File (or Other): it may be opened for writing. Directory: files may be
  // created in it. Missing: the directory it would be created in exists and
  // files may be created there.
  bool writable = false;
  friend bool operator==(const PathStatus&, const PathStatus&) = default;
};

// Broken-down local time.
struct LocalTime {
  int day = 1;      // day of month, 1-31
  int month = 0;    // 0 = January ... 11 = December
  int year = 1970;  // full year
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens a file. On failure returns null and, when status is given, says why.
  virtual std::unique_ptr<File> open(std::string_view path, Access access, Share share, Mode mode,
                                     OpenStatus* status = nullptr) = 0;
  // Opens a file of this process's user alone, as open does: one that it
  // creates only this user may open, and an existing one opens only when it
  // is this user's own, open to no other user, and no symbolic link
  // (Failed otherwise). So no other local user can hold it, or write it. A
  // host without users opens it as any other.
  virtual std::unique_ptr<File> openPrivate(std::string_view path, Access access, Share share,
                                            Mode mode, OpenStatus* status = nullptr) {
    return open(path, access, share, mode, status);
  }

  // Searches for normal files (regular files or links to them; no
  // directories, no names beginning with '.'). The last component of the
  // pattern may hold '*' and '?'; names compare without regard to case. A
  // last component without wildcards finds the one file that the path names.
  // Results come in byte order of their names.
  virtual std::vector<FoundFile> findFiles(std::string_view pattern) = 0;

  // Reads a directory entry by entry, in the order the file system keeps
  // them (not sorted), and hands every entry but "." and ".." to `entry`,
  // names beginning with '.' included. Nothing is kept between calls and no
  // entry is looked up on its own unless the directory does not say what it
  // is, so a directory of any size is read in little memory and time. After
  // Failed the entries handed over so far were all that could be read.
  virtual ReadStatus readDirectory(std::string_view path,
                                   const std::function<void(const DirectoryEntry&)>& entry) = 0;

  virtual bool makeDirectory(std::string_view path) = 0;
  virtual bool removeFile(std::string_view path) = 0;
  // Gives a file a new name in one step, so that another process sees the
  // file under its old name or whole under its new one, never in between.
  // False when the file cannot be renamed (under NoReplace also when the new
  // name is taken).
  virtual bool renameFile(std::string_view from, std::string_view to, RenameMode mode) = 0;
  // Waits until the names in a directory (a rename into it, a removal) are
  // on the disk. True when they are, or when the host keeps no disk.
  virtual bool syncDirectory(std::string_view /*path*/) { return true; }
  // Sets a file's last-write time (seconds since 1970). False when it cannot.
  virtual bool setFileTime(std::string_view path, uint32_t time) = 0;

  // A text that tells the file that a path names from every other file, and
  // from itself as it was before it was written again: its device, its
  // number, its size and its last-write time to the nanosecond. A rename
  // keeps it. Empty when the path names no file (hidden names count).
  virtual std::string fileIdentity(std::string_view path) = 0;

  // True when both paths name one and the same file or directory on disk,
  // by their names or through links; false also when either is not there.
  virtual bool sameFile(std::string_view a, std::string_view b) = 0;

  // The full path of a name in the current directory.
  virtual std::string fullPath(std::string_view name) = 0;

  // What the path names and whether it may be written; changes nothing.
  virtual PathStatus pathStatus(std::string_view path) = 0;

  // The id of this process, by which its files are told from those of other
  // runs at the same time.
  virtual int64_t processId() = 0;

  // The host path that a path text stands for, with '/' separators and the
  // letter case found on disk; none when the path's drive is not mapped.
  virtual std::optional<std::string> hostPath(std::string_view path) = 0;

  // An environment variable; none when it is not set.
  virtual std::optional<std::string> variable(std::string_view name) = 0;

  // The current calendar time, seconds since 1970.
  virtual uint32_t now() = 0;
  // A calendar time as local broken-down time, by the host's time-zone rules.
  virtual LocalTime localTime(uint32_t time) = 0;

  virtual void sleepSeconds(int seconds) = 0;
  virtual void sleepMilliseconds(int milliseconds) = 0;

  // Writes bytes to standard output.
  virtual void writeConsole(std::string_view bytes) = 0;
  // True when the console's locale is UTF-8 (LC_ALL, else LC_CTYPE, else LANG).
  virtual bool consoleIsUtf8() = 0;
  // True when standard error is a terminal (where a progress line may go).
  virtual bool errorIsTerminal() = 0;
};

// The Linux implementation over the process's own drive map, locale and
// current directory (host/LinuxEnv.h), one for the whole process.
Env& systemEnv();

// How long a published file must last.
enum class Lasting {
  // Until the machine stops: the files of one mail session (the response
  // list, the local copies, the report packet), which end with it.
  Session,
  // Beyond a crash of the machine (a power cut, a kernel panic): the file
  // base, the sysop's copy of the report.
  Crash,
};

// Publishing a file: the one way in which a file that other processes read
// (the mailer, the BBS, the sysop's mail system, another run) is made. It is
// written under a temporary name in the directory of its final name, and
// once it is whole it is renamed to that name in one step, without
// replacing a file of that name (or replacing it, where the caller asks).
//
// What a reader sees at any moment: under the final name, either what was
// there before (or nothing) or the whole new file, never a part of it. The
// temporary name shows in the directory while the file is written, and is
// left there by a writer that is killed, for its leftovers' cleanup.
//
// What survives a crash of the machine:
//   Lasting::Session - nothing is promised. After a crash the final name may
//     be missing or hold the file empty or cut short, and the temporary file
//     may be left. Nothing is synced: the session that reads the file is
//     gone with the machine.
//   Lasting::Crash - once publish() has returned true, the final name holds
//     the whole new file after a crash: the file is synced before the rename
//     and its directory after it. A crash before that leaves the final name
//     as it was (and perhaps the temporary file).
class Publication {
 public:
  Publication(Env& env, std::string temporary, Lasting lasting)
      : env_(env), temporary_(std::move(temporary)), lasting_(lasting) {}
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;
  // A temporary file that was never published is removed.
  ~Publication() { discard(); }

  // Creates the temporary file, new (a file of that name is never touched),
  // for writing and reading back. False when it cannot; status says why.
  bool create(Mode mode, OpenStatus* status = nullptr);
  // The file while it is written, between create() and finish().
  File& file() { return *file_; }
  // Ends the writing: closes the file, on the disk first for Lasting::Crash.
  // False when a write into it failed or the end did; the file is then not
  // to be published.
  bool finish();
  // Gives the finished file its final name, in the temporary's directory
  // (finishing it first when that is still due). False when it is not to be
  // published or the rename fails (under NoReplace also when the name is
  // taken): the temporary file is then still there, and another name may be
  // tried. False too when, for Lasting::Crash, the directory cannot be
  // synced after the rename: the file has its name then (published() says
  // so), but may lose it in a crash.
  bool publish(std::string_view finalPath, RenameMode mode);
  // Closes and removes the temporary file, unless it was published.
  void discard();

  const std::string& temporary() const { return temporary_; }
  bool published() const { return published_; }

 private:
  Env& env_;
  std::string temporary_;
  Lasting lasting_;
  std::unique_ptr<File> file_;
  bool created_ = false;    // the temporary file was made and is not removed
  bool failed_ = false;     // a write into the file failed
  bool published_ = false;  // it has its final name
};

// Forwards every call to another File, which it owns; a test double derives
// from it and overrides only what it wants to control (a write that fails, a
// flush that fails, a count of reads).
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}
  long read(void* buffer, size_t n) override { return target_->read(buffer, n); }
  bool write(const void* data, size_t n) override { return target_->write(data, n); }
  using File::write;
  bool seek(int64_t offset, Whence whence) override { return target_->seek(offset, whence); }
  bool truncate(int64_t length) override { return target_->truncate(length); }
  bool flush() override { return target_->flush(); }
  bool sync() override { return target_->sync(); }
  bool close() override { return target_->close(); }
  int64_t size() override { return target_->size(); }

 private:
  std::unique_ptr<File> target_;
};

// Forwards every call to another Env; a test derives from it and overrides
// only what it wants to control (the clock, the sleep, the console).
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  std::unique_ptr<File> open(std::string_view path, Access access, Share share, Mode mode,
                             OpenStatus* status = nullptr) override {
    return target_.open(path, access, share, mode, status);
  }
  std::unique_ptr<File> openPrivate(std::string_view path, Access access, Share share, Mode mode,
                                    OpenStatus* status = nullptr) override {
    return target_.openPrivate(path, access, share, mode, status);
  }
  std::vector<FoundFile> findFiles(std::string_view pattern) override {
    return target_.findFiles(pattern);
  }
  ReadStatus readDirectory(std::string_view path,
                           const std::function<void(const DirectoryEntry&)>& entry) override {
    return target_.readDirectory(path, entry);
  }
  bool makeDirectory(std::string_view path) override { return target_.makeDirectory(path); }
  bool removeFile(std::string_view path) override { return target_.removeFile(path); }
  bool renameFile(std::string_view from, std::string_view to, RenameMode mode) override {
    return target_.renameFile(from, to, mode);
  }
  bool syncDirectory(std::string_view path) override { return target_.syncDirectory(path); }
  bool setFileTime(std::string_view path, uint32_t time) override {
    return target_.setFileTime(path, time);
  }
  std::string fileIdentity(std::string_view path) override { return target_.fileIdentity(path); }
  bool sameFile(std::string_view a, std::string_view b) override { return target_.sameFile(a, b); }
  std::string fullPath(std::string_view name) override { return target_.fullPath(name); }
  PathStatus pathStatus(std::string_view path) override { return target_.pathStatus(path); }
  int64_t processId() override { return target_.processId(); }
  std::optional<std::string> hostPath(std::string_view path) override {
    return target_.hostPath(path);
  }
  std::optional<std::string> variable(std::string_view name) override {
    return target_.variable(name);
  }
  uint32_t now() override { return target_.now(); }
  LocalTime localTime(uint32_t time) override { return target_.localTime(time); }
  void sleepSeconds(int seconds) override { target_.sleepSeconds(seconds); }
  void sleepMilliseconds(int ms) override { target_.sleepMilliseconds(ms); }
  void writeConsole(std::string_view bytes) override { target_.writeConsole(bytes); }
  bool consoleIsUtf8() override { return target_.consoleIsUtf8(); }
  bool errorIsTerminal() override { return target_.errorIsTerminal(); }

 private:
  Env& target_;
};

}  // namespace trq::host
