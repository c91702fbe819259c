// The Linux implementation of the host layer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/AsciiText.h"
#include "host/Descriptor.h"
#include "host/LinuxEnv.h"
#include "host/PathRules.h"
#include "host/TextMode.h"

namespace trq::host {

namespace {

class LinuxFile : public File {
 public:
  LinuxFile(int fd, Mode mode) : fd_(fd), text_(mode == Mode::Text) {}
  ~LinuxFile() override {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the share lock
  }

  long read(void* buffer, size_t n) override {
    if (!text_) return rawRead(buffer, n);
    if (ended_) return 0;
    char* out = static_cast<char*>(buffer);
    size_t delivered = 0;
    while (delivered == 0) {
      long got = rawRead(out, n);
      if (got <= 0) return got;
      delivered = keepTextBytes(out, size_t(got), ended_);
      if (ended_) break;
    }
    return static_cast<long>(delivered);
  }

  bool write(const void* data, size_t n) override {
    if (!text_) return rawWrite(static_cast<const char*>(data), n);
    std::string translated;
    translated.reserve(n + n / 16 + 2);
    const char* p = static_cast<const char*>(data);
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '\n') translated += '\r';
      translated += p[i];
    }
    return rawWrite(translated.data(), translated.size());
  }

  bool seek(int64_t offset, Whence whence) override {
    int how = whence == Whence::Start ? SEEK_SET : whence == Whence::Current ? SEEK_CUR : SEEK_END;
    ended_ = false;
    return ::lseek(fd_, static_cast<off_t>(offset), how) != static_cast<off_t>(-1);
  }

  bool truncate(int64_t length) override {
    return ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
  }

  bool flush() override { return true; }  // writes are not buffered
  bool sync() override { return ::fsync(fd_) == 0; }
  bool close() override {
    if (fd_ < 0) return true;
    // Not retried after EINTR: the descriptor is gone either way.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }
  int64_t size() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
  }

 private:
  long rawRead(void* buffer, size_t n) {
    for (;;) {
      ssize_t got = ::read(fd_, buffer, n);
      if (got < 0 && errno == EINTR) continue;
      return got < 0 ? -1 : static_cast<long>(got);
    }
  }
  bool rawWrite(const char* p, size_t n) { return writeWhole(fd_, p, n); }

  int fd_;
  bool text_;
  bool ended_ = false;
};

bool isRegularFile(const std::string& hostPath, struct stat* out = nullptr) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;  // follows links
  if (out) *out = st;
  return S_ISREG(st.st_mode);
}

// A directory's descriptor, for reading or syncing it; -1 with errno set.
int openDirectory(const std::string& hostPath) {
  int fd;
  do {
    fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string joinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

HostSetup hostSetupFrom(const VariableLookup& variable) {
  HostSetup setup;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    std::optional<std::string> mapped = variable(driveVariable(drive));
    if (mapped && !mapped->empty()) setup.drives[drive] = *mapped;
  }
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::optional<std::string> value = variable(name);
    if (value && !value->empty()) {
      setup.locale = *value;
      break;
    }
  }
  return setup;
}

HostSetup processSetup() {
  return hostSetupFrom([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

std::string driveVariable(char drive) {
  return std::string("TRQ_DRIVE_") + upperAscii(drive);
}

std::optional<std::string> runningProgramPath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
    if (buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::unique_ptr<File> LinuxEnv::open(std::string_view path, Access access, Share share, Mode mode,
                                     OpenStatus* status) {
  return openFile(path, access, share, mode, status, false);
}

std::unique_ptr<File> LinuxEnv::openPrivate(std::string_view path, Access access, Share share,
                                            Mode mode, OpenStatus* status) {
  return openFile(path, access, share, mode, status, true);
}

std::unique_ptr<File> LinuxEnv::openFile(std::string_view path, Access access, Share share,
                                         Mode mode, OpenStatus* status, bool own) {
  OpenStatus dummy;
  OpenStatus& result = status ? *status : dummy;
  std::optional<std::string> host = translate(path);
  if (!host) {
    result = OpenStatus::NotFound;
    return nullptr;
  }
  // Opened without blocking, so that a FIFO in place of a file cannot hold
  // the run up; only files (and, for writing, devices such as /dev/null)
  // are accepted below.
  int flags = O_CLOEXEC | O_NONBLOCK | (own ? O_NOFOLLOW : 0);
  // A file held by another run must not be emptied before its lock is ours,
  // nor a file that is not this user's alone before that is known: such a
  // creation truncates only once the file is taken.
  const bool truncateLater = access == Access::Create && (share == Share::DenyWrite || own);
  switch (access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
    case Access::Create:
      flags |= O_WRONLY | O_CREAT | (truncateLater ? 0 : O_TRUNC);
      break;
    case Access::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  int fd;
  do {
    fd = ::open(host->c_str(), flags, own ? 0600 : 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result = errno == ENOENT || errno == ENOTDIR ? OpenStatus::NotFound
             : errno == EEXIST                   ? OpenStatus::Exists
                                                 : OpenStatus::Failed;
    return nullptr;
  }
  if (access == Access::Create || access == Access::CreateNew) changedIn(*host, true);
  struct stat st;
  bool usable = ::fstat(fd, &st) == 0 &&
                (S_ISREG(st.st_mode) || (access != Access::Read && S_ISCHR(st.st_mode)));
  // This user's alone: its own, and no right of it given to anyone else.
  if (own && usable)
    usable =
        S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
  if (!usable || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    result = OpenStatus::Failed;
    return nullptr;
  }
  if (share == Share::DenyWrite && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    result = error == EWOULDBLOCK ? OpenStatus::Locked : OpenStatus::Failed;
    return nullptr;
  }
  // Emptied once it is taken; a device has nothing to empty.
  if (truncateLater && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    result = OpenStatus::Failed;
    return nullptr;
  }
  result = OpenStatus::Ok;
  return std::make_unique<LinuxFile>(fd, mode);
}

std::vector<FoundFile> LinuxEnv::findFiles(std::string_view pattern) {
  std::vector<FoundFile> found;
  PathText split = splitLastComponent(pattern);
  if (split.name.empty()) return found;
  if (!hasWildcards(split.name)) {
    std::optional<std::string> host = translate(pattern);
    if (!host) return found;
    std::string name = host->substr(host->find_last_of('/') + 1);
    struct stat st;
    if (name.empty() || name[0] == '.' || !isRegularFile(*host, &st)) return found;
    found.push_back(FoundFile{std::string(name), static_cast<int64_t>(st.st_size),
                              uint32_t(st.st_mtime), *host});
    return found;
  }
  std::optional<std::string> dir = translate(split.dir);
  if (!dir) return found;
  const DirectoryNames* names = namesOf(*dir, true);
  if (!names) return found;
  std::vector<std::string_view> matching;
  for (uint32_t start : names->starts) {
    const std::string_view name = names->at(start);
    if (name[0] != '.' && wildcardMatches(split.name, name)) matching.push_back(name);
  }
  std::sort(matching.begin(), matching.end());
  for (std::string_view name : matching) {
    std::string host = joinHost(*dir, name);
    struct stat st;
    if (!isRegularFile(host, &st)) continue;
    found.push_back(FoundFile{std::string(name), static_cast<int64_t>(st.st_size),
                              uint32_t(st.st_mtime), std::move(host)});
  }
  return found;
}

namespace {

// The kind of an entry that the directory does not name (or names as a
// link), looked up relative to the open directory.
EntryKind lookedUpKind(int dirFd, const char* name, unsigned char type) {
  struct stat st;
  if (type == DT_UNKNOWN) {
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (!S_ISLNK(st.st_mode)) return EntryKind::Other;
  }
  // A link counts as what it points to, when that is a regular file.
  if (::fstatat(dirFd, name, &st, 0) != 0) return EntryKind::Other;
  return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

}  // namespace

ReadStatus LinuxEnv::readDirectory(std::string_view path,
                                   const std::function<void(const DirectoryEntry&)>& entry) {
  std::optional<std::string> host = translate(path);
  if (!host) return ReadStatus::NotFound;
  const int fd = openDirectory(*host);
  if (fd < 0)
    return errno == ENOENT || errno == ENOTDIR ? ReadStatus::NotFound : ReadStatus::Failed;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return ReadStatus::Failed;
  }
  ReadStatus status = ReadStatus::Ok;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) status = ReadStatus::Failed;
      break;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    EntryKind kind = e->d_type == DT_REG   ? EntryKind::File
                     : e->d_type == DT_DIR ? EntryKind::Directory
                     : e->d_type == DT_LNK || e->d_type == DT_UNKNOWN
                         ? lookedUpKind(fd, name, e->d_type)
                         : EntryKind::Other;
    entry(DirectoryEntry{std::string_view(name), kind});
  }
  ::closedir(d);  // closes fd too
  return status;
}

bool LinuxEnv::makeDirectory(std::string_view path) {
  std::optional<std::string> host = translate(path);
  if (!host) return false;
  const bool made = ::mkdir(host->c_str(), 0777) == 0;
  if (made) changedIn(*host, true);
  return made;
}

bool LinuxEnv::removeFile(std::string_view path) {
  std::optional<std::string> host = translate(path);
  if (!host) return false;
  const bool removed = ::unlink(host->c_str()) == 0;
  if (removed) changedIn(*host, false);
  return removed;
}

bool LinuxEnv::renameFile(std::string_view from, std::string_view to, RenameMode mode) {
  std::optional<std::string> source = translate(from);
  std::optional<std::string> target = translate(to);
  if (!source || !target) return false;
  bool renamed = false;
  if (mode == RenameMode::Replace) {
    renamed = ::rename(source->c_str(), target->c_str()) == 0;
  } else if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) ==
             0) {
    renamed = true;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the flag: a second link fails when the name is
    // taken, and then the old name goes.
    if (::link(source->c_str(), target->c_str()) != 0) return false;
    renamed = ::unlink(source->c_str()) == 0;
    // The old name cannot go: the new one goes again, so that the file
    // is under its old name only, as after any rename that fails.
    if (!renamed) ::unlink(target->c_str());
  }
  if (renamed) {
    changedIn(*source, false);
    changedIn(*target, true);
  }
  return renamed;
}

bool LinuxEnv::syncDirectory(std::string_view path) {
  std::optional<std::string> host = translate(path);
  if (!host) return false;
  const int fd = openDirectory(*host);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::string LinuxEnv::fileIdentity(std::string_view path) {
  std::optional<std::string> host = translate(path);
  struct stat st;
  if (!host || ::lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  char text[128];
  std::snprintf(text, sizeof text, "%llu:%llu:%lld:%lld.%09ld", (unsigned long long)st.st_dev,
                (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                long(st.st_mtim.tv_nsec));
  return text;
}

bool LinuxEnv::sameFile(std::string_view a, std::string_view b) {
  std::optional<std::string> first = translate(a);
  std::optional<std::string> second = translate(b);
  struct stat sa, sb;
  if (!first || !second || ::stat(first->c_str(), &sa) != 0 || ::stat(second->c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool LinuxEnv::setFileTime(std::string_view path, uint32_t time) {
  std::optional<std::string> host = translate(path);
  if (!host) return false;
  struct timespec times[2];
  times[0].tv_sec = time_t(time);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, host->c_str(), times, 0) == 0;
}

std::string LinuxEnv::fullPath(std::string_view name) {
  std::string dir = currentDirectory();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + std::string(name);
}

PathStatus LinuxEnv::pathStatus(std::string_view path) {
  PathStatus out;
  std::optional<std::string> host = translate(path);
  if (!host) return out;  // a drive that is not there
  struct stat st;
  if (::stat(host->c_str(), &st) == 0) {  // follows links
    out.kind = S_ISREG(st.st_mode)   ? PathKind::File
               : S_ISDIR(st.st_mode) ? PathKind::Directory
                                     : PathKind::Other;
    // Creating a file in a directory needs the right to enter it as well.
    const int wanted = out.kind == PathKind::Directory ? W_OK | X_OK : W_OK;
    out.writable = ::access(host->c_str(), wanted) == 0;
    return out;
  }
  if (errno == ELOOP) {  // a name that stands for no file: a loop of links
    out.kind = PathKind::Other;
    return out;
  }
  // Missing: whether it could be created in the directory it would go to.
  const size_t cut = host->find_last_of('/');
  const std::string parent = cut == 0 || cut == std::string::npos ? "/" : host->substr(0, cut);
  out.writable = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                 ::access(parent.c_str(), W_OK | X_OK) == 0;
  return out;
}

int64_t LinuxEnv::processId() {
  return static_cast<int64_t>(::getpid());
}

std::optional<std::string> LinuxEnv::variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

uint32_t LinuxEnv::now() {
  return static_cast<uint32_t>(std::time(nullptr));
}

LocalTime LinuxEnv::localTime(uint32_t time) {
  time_t t = static_cast<time_t>(time);
  struct tm tm;
  LocalTime out;
  if (!localtime_r(&t, &tm)) return out;
  out.day = tm.tm_mday;
  out.month = tm.tm_mon;
  out.year = tm.tm_year + 1900;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

void LinuxEnv::sleepMilliseconds(int milliseconds) {
  std::fflush(stdout);
  struct timespec request {
    milliseconds / 1000, long(milliseconds % 1000) * 1000000L
  };
  while (::nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

void LinuxEnv::writeConsole(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

bool LinuxEnv::consoleIsUtf8() {
  return localeIsUtf8(setup_.locale);
}

bool LinuxEnv::errorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

// The process's current directory is asked once: nothing here changes it.
std::string LinuxEnv::currentDirectory() const {
  if (!setup_.currentDirectory.empty()) return setup_.currentDirectory;
  if (!processDirectory_.empty()) return processDirectory_;
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return processDirectory_ = buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

// The translation of a path text to a host path: the drive map, both
// separators, and each component looked up by the rule of letter case
// (entryFor). A component that does not exist keeps the case it was
// written in, and so does everything after it. The host path of a
// directory text that names an existing directory is kept for the life of
// the host: directories are not renamed or removed under a run.
std::optional<std::string> LinuxEnv::translate(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const PathText split = splitLastComponent(path);
  std::string host;
  bool exists = true;  // whether `host` names an existing entry so far
  auto known = directories_.find(split.dir);
  if (known != directories_.end()) {
    host = known->second;
  } else {
    std::string_view rest = split.dir;
    if (std::optional<char> drive = driveLetter(path)) {
      auto mapped = setup_.drives.find(*drive);
      if (mapped != setup_.drives.end() && !mapped->second.empty())
        host = mapped->second;
      else if (*drive == 'C')
        host = "/";
      else
        return std::nullopt;  // a drive that is not there
      rest = rest.substr(2);
    } else if (!path.empty() && isPathSeparator(path[0])) {
      host = "/";
    } else {
      host = currentDirectory();
    }
    for (std::string_view component : splitComponents(rest)) {
      if (exists && component != "." && component != "..") {
        const std::string onDisk = entryFor(host, component);
        exists = !onDisk.empty();
        if (exists) {
          host = joinHost(host, onDisk);
          continue;
        }
      }
      host = joinHost(host, component);
    }
    // The directories that a run names are few, and it removes none.
    if (exists) directories_.emplace(split.dir, host);
  }
  if (split.name.empty()) return host;
  const std::string onDisk = exists && split.name != "." && split.name != ".."
                                 ? entryFor(host, split.name)
                                 : std::string();
  return joinHost(host, onDisk.empty() ? split.name : std::string_view(onDisk));
}

// The usual directory, whose names are all lower case on disk, answers by a
// look at one or two names; only a name that is there in neither form has
// the directory's names read.
std::string LinuxEnv::entryFor(const std::string& dir, std::string_view component) {
  struct stat st;
  if (::lstat(joinHost(dir, component).c_str(), &st) == 0) return std::string(component);
  if (errno == ENOTDIR) return {};  // dir is no directory: nothing is in it
  std::string lower = lowerCased(component);
  if (lower != component && ::lstat(joinHost(dir, lower).c_str(), &st) == 0) return lower;
  const DirectoryNames* names = namesOf(dir, false);
  return names ? std::string(names->firstIgnoringCase(component)) : std::string();
}

// The names of a directory (without "." and ".."): read when first asked
// for, or anew when `fresh` says so; none for a directory that is not there
// (this process may make it) or cannot be read whole, which is asked again
// later.
const LinuxEnv::DirectoryNames* LinuxEnv::namesOf(const std::string& dir, bool fresh) {
  auto known = names_.find(dir);
  if (known != names_.end() && !fresh) return &known->second;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  DirectoryNames names;
  names.device = uint64_t(st.st_dev);
  names.inode = uint64_t(st.st_ino);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return nullptr;
  ++directoryReads_;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const size_t length = std::strlen(e->d_name);
    if (names.text.size() + length + 1 > UINT32_MAX) break;  // offsets are 32 bits
    names.starts.push_back(uint32_t(names.text.size()));
    names.text.append(e->d_name, length + 1);
  }
  const bool whole = errno == 0;
  ::closedir(d);
  // A directory read only in part would hide names for the rest of the run.
  if (!whole) {
    names_.erase(dir);
    return nullptr;
  }
  names.index();
  return &(names_[dir] = std::move(names));
}

namespace {

// A hash of a name in upper case (FNV-1a).
uint32_t foldedHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 16777619u;
  return h;
}

}  // namespace

void LinuxEnv::DirectoryNames::index() {
  size_t slots = 16;
  while (slots < 2 * starts.size()) slots *= 2;
  table.assign(slots, 0);
  for (uint32_t k = 0; k < starts.size(); ++k) place(k);
}

void LinuxEnv::DirectoryNames::place(uint32_t k) {
  const std::string_view name = at(starts[k]);
  const size_t mask = table.size() - 1;
  for (size_t slot = foldedHash(name) & mask;; slot = (slot + 1) & mask) {
    if (table[slot] == 0) {
      table[slot] = k + 1;
      return;
    }
    const std::string_view there = at(starts[table[slot] - 1]);
    if (equalsIgnoreCase(there, name)) {
      if (name < there) table[slot] = k + 1;  // the first in byte order stands for them
      return;
    }
  }
}

std::string_view LinuxEnv::DirectoryNames::firstIgnoringCase(std::string_view name) const {
  if (table.empty()) return {};
  const size_t mask = table.size() - 1;
  for (size_t slot = foldedHash(name) & mask; table[slot] != 0; slot = (slot + 1) & mask) {
    const std::string_view there = at(starts[table[slot] - 1]);
    if (equalsIgnoreCase(there, name)) return there;
  }
  return {};
}

void LinuxEnv::DirectoryNames::add(std::string_view name) {
  const std::string_view twin = firstIgnoringCase(name);
  if (twin == name) return;
  if (!twin.empty())
    for (uint32_t start : starts)
      if (at(start) == name) return;
  if (text.size() + name.size() + 1 > UINT32_MAX) return;
  starts.push_back(uint32_t(text.size()));
  text.append(name).push_back('\0');
  if (2 * starts.size() > table.size())
    index();
  else
    place(uint32_t(starts.size() - 1));
}

void LinuxEnv::DirectoryNames::remove(std::string_view name) {
  for (size_t k = 0; k < starts.size(); ++k) {
    if (at(starts[k]) != name) continue;
    starts.erase(starts.begin() + ptrdiff_t(k));
    index();  // rare: only this process's own names go
    return;
  }
}

void LinuxEnv::changedIn(const std::string& hostPath, bool added) {
  if (names_.empty()) return;
  const size_t slash = hostPath.find_last_of('/');
  const std::string parent = slash == std::string::npos ? currentDirectory()
                             : slash == 0               ? std::string("/")
                                                        : hostPath.substr(0, slash);
  const std::string_view name =
      std::string_view(hostPath).substr(slash == std::string::npos ? 0 : slash + 1);
  struct stat st;
  if (name.empty() || ::stat(parent.c_str(), &st) != 0) return;
  for (auto& [dir, names] : names_) {
    if (names.device != uint64_t(st.st_dev) || names.inode != uint64_t(st.st_ino)) continue;
    if (added)
      names.add(name);
    else
      names.remove(name);
  }
}

Env& systemEnv() {
  static LinuxEnv env(processSetup());
  return env;
}

}  // namespace trq::host
