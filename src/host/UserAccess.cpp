/*
 * Works out from mode bits whether a given user, who need not be the one running this process, may
 * use a host path. A HostUser comes from the user database or from the process's own ids;
 * permissionFor() then resolves the path, checks that the user may enter each directory from the
 * root down, and last checks the rights on the target itself. The first obstacle found becomes the
 * answer, with the place where it was met. Where this process itself cannot look, the answer is
 * Unknown and not Denied.
 */
#include "host/UserAccess.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trq::host {

namespace {

HostUser userOf(const struct passwd& pw) {
  HostUser user;
  user.name = pw.pw_name;
  user.uid = uint32_t(pw.pw_uid);
  user.gid = uint32_t(pw.pw_gid);
  int count = 16;
  std::vector<gid_t> groups;
  for (int tries = 0; tries < 8; ++tries) {
    groups.assign(size_t(count), 0);
    int n = count;
    // On a buffer that is too small the call fails and puts the needed count in n: with 40 groups
    // the first try at 16 fails and the next has room for max(40, 32) = 40.
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) >= 0) {
      groups.resize(size_t(n));
      break;
    }
    count = std::max(n, count * 2);
    // The zeros left in the buffer would otherwise count as membership in group 0 if the last try
    // fails too.
    groups.clear();
  }
  for (gid_t g : groups) user.groups.push_back(uint32_t(g));
  if (user.groups.empty()) user.groups.push_back(user.gid);
  return user;
}

bool inGroup(const HostUser& user, uint32_t group) {
  return user.gid == group ||
         std::find(user.groups.begin(), user.groups.end(), group) != user.groups.end();
}

// The directories of an absolute real path from the root down, the path
// itself included: "/", "/srv", "/srv/fido".
std::vector<std::string> directoriesOf(const std::string& real) {
  std::vector<std::string> out = {"/"};
  // Cuts before each separator and at the end. The test at > 1 keeps "/" from being listed twice
  // when it is the whole path.
  for (size_t at = 1; at <= real.size(); ++at)
    if (at == real.size() || real[at] == '/')
      if (at > 1) out.push_back(real.substr(0, at));
  return out;
}

// Resolves symbolic links. On failure errno is still realpath's, and permissionFor() reads it, so
// nothing that may change it belongs in between.
std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

PermissionAnswer denied(const std::string& at, const struct stat& st) {
  return {Permission::Denied, at,
          modeText(uint32_t(st.st_mode), uint32_t(st.st_uid), uint32_t(st.st_gid))};
}

// Where a path that cannot be made real stops: the first of its
// directories that is missing, or one that this process cannot look at.
PermissionAnswer whereItStops(const std::string& path) {
  for (const std::string& d : directoriesOf(path)) {
    struct stat st;
    if (::stat(d.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return {Permission::Missing, d, {}};  // no directory: nothing can be in it
    }
    if (errno == EACCES) return {Permission::Unknown, d, "this process cannot look at it"};
    return {Permission::Missing, d, {}};
  }
  return {Permission::Unknown, path, "this process cannot look at it"};
}

// The directory of an absolute path: "/" for "/" and "/srv".
std::string directoryOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == 0 || cut == std::string::npos ? "/" : path.substr(0, cut);
}

// The first of the directories from the root down to a real directory, that
// one included, that the user may not enter.
std::optional<PermissionAnswer> closedOnTheWay(const HostUser& user, const std::string& realDir) {
  // The path must already be real: the directories behind a symbolic link are the ones that have
  // to be entered, not those in the link's text.
  for (const std::string& d : directoriesOf(realDir)) {
    struct stat st;
    if (::stat(d.c_str(), &st) != 0) return PermissionAnswer{Permission::Unknown, d, {}};
    if (!modeGrants(user, uint32_t(st.st_uid), uint32_t(st.st_gid), uint32_t(st.st_mode),
                    kRightEnter))
      return denied(d, st);
  }
  return std::nullopt;
}

}  // namespace

std::optional<HostUser> userNamed(std::string_view name) {
  const std::string text(name);
  const struct passwd* pw = ::getpwnam(text.c_str());
  if (!pw) return std::nullopt;
  return userOf(*pw);
}

std::optional<HostUser> userWithId(uint32_t uid) {
  const struct passwd* pw = ::getpwuid(uid_t(uid));
  if (!pw) return std::nullopt;
  return userOf(*pw);
}

// Takes the effective ids and the groups the process actually holds, which may differ from what
// the group database gives userOf().
HostUser processUser() {
  HostUser user;
  user.uid = uint32_t(::geteuid());
  user.gid = uint32_t(::getegid());
  if (const struct passwd* pw = ::getpwuid(::geteuid())) user.name = pw->pw_name;
  if (user.name.empty()) user.name = std::to_string(user.uid);
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> groups(size_t(n), 0);
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i) user.groups.push_back(uint32_t(groups[size_t(i)]));
  }
  // getgroups may leave out the effective group, so it is added here; a duplicate does no harm to
  // a membership search.
  user.groups.push_back(user.gid);
  return user;
}

// One class of bits decides, the first that fits of owner, group and others, with no fall back to
// a later one: under mode 0047 the owner gets 0 and is refused, though others get 7. The rights
// use the same values as the mode's bits, and all those asked for must be there. The mode must
// include the file type, which the superuser's case tests.
bool modeGrants(const HostUser& user, uint32_t owner, uint32_t group, uint32_t mode, int rights) {
  if (user.uid == 0) {
    // Running a file needs an x bit even for the superuser; entering a
    // directory does not.
    const bool runs = (rights & kRightEnter) && !S_ISDIR(mode);
    return !runs || (mode & 0111) != 0;
  }
  uint32_t bits = mode & 7;
  if (user.uid == owner)
    bits = (mode >> 6) & 7;
  else if (inGroup(user, group))
    bits = (mode >> 3) & 7;
  return (bits & uint32_t(rights)) == uint32_t(rights);
}

PermissionAnswer permissionFor(const HostUser& user, std::string_view hostPath, int rights) {
  std::string path(hostPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path[0] != '/') return {Permission::Unknown, path, "not an absolute path"};

  std::optional<std::string> real = realPath(path);
  if (!real) {
    // The process's own lack of access says nothing about the user's.
    if (errno == EACCES) return {Permission::Unknown, path, "this process cannot look at it"};
    // A missing last component: its directory tells whether it could be.
    std::optional<std::string> realDir = realPath(directoryOf(path));
    if (!realDir) return whereItStops(path);
    // A closed directory comes before Missing, since it would stop the user even if the file were
    // there.
    if (std::optional<PermissionAnswer> closed = closedOnTheWay(user, *realDir)) return *closed;
    return {Permission::Missing, path, {}};
  }
  // The root has no directory above it to check.
  if (*real != "/")
    if (std::optional<PermissionAnswer> closed = closedOnTheWay(user, directoryOf(*real)))
      return *closed;
  struct stat st;
  if (::stat(real->c_str(), &st) != 0)
    return {Permission::Unknown, path, "this process cannot look at it"};
  if (!modeGrants(user, uint32_t(st.st_uid), uint32_t(st.st_gid), uint32_t(st.st_mode), rights))
    return denied(path, st);
  struct statvfs fs;
  // Mode bits do not show a read-only mount, which refuses writing even to the superuser, whom
  // modeGrants() lets through.
  if ((rights & kRightWrite) && ::statvfs(real->c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
    return {Permission::Denied, path, std::string(kReadOnlyMount)};
  return {Permission::Granted, {}, {}};
}

std::string modeText(uint32_t mode, uint32_t owner, uint32_t group) {
  std::string text = S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : S_ISREG(mode) ? "-" : "?";
  const char* const letters = "rwxrwxrwx";
  // Bit 0400 >> i lands at text[i + 1], behind the type letter, so the three x places are 3, 6 and
  // 9.
  for (int i = 0; i < 9; ++i) text += (mode & (0400u >> i)) ? letters[i] : '-';
  // The special bits share the x places, and a capital tells that the x bit below is not set: a
  // regular file of mode 04750 gives -rwsr-x---, one of mode 04650 gives -rwSr-x---.
  if (mode & S_ISUID) text[3] = (mode & S_IXUSR) ? 's' : 'S';
  if (mode & S_ISGID) text[6] = (mode & S_IXGRP) ? 's' : 'S';
  if (mode & S_ISVTX) text[9] = (mode & S_IXOTH) ? 't' : 'T';
  const struct passwd* pw = ::getpwuid(uid_t(owner));
  const struct group* gr = ::getgrgid(gid_t(group));
  text += " ";
  // An id without an entry in the database is shown as its number.
  text += pw ? std::string(pw->pw_name) : std::to_string(owner);
  text += ":";
  text += gr ? std::string(gr->gr_name) : std::to_string(group);
  return text;
}

std::optional<std::string> realPathOf(std::string_view hostPath) {
  return realPath(std::string(hostPath));
}

std::optional<uint32_t> ownerOf(std::string_view hostPath) {
  struct stat st;
  // stat follows a symbolic link, so the owner is that of its target.
  if (::stat(std::string(hostPath).c_str(), &st) != 0) return std::nullopt;
  return uint32_t(st.st_uid);
}

}  // namespace trq::host
