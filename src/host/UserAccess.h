// Whether a user of this host, not necessarily the one this process runs
// as, may read, write or enter a path: told from the owner, group and mode
// of the path and of every directory on the way to it, and from whether its
// file system is mounted read-only, as the kernel decides for a process of
// that user (access control lists and capabilities are not looked at). A
// program that checks a setup for the user a service runs as judges it
// this way without being that user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trq::host {

struct HostUser {
  std::string name;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;  // every group the user is in, the primary one included
};

// The user of that name, with its groups from the group database; none when
// the host has no such user.
std::optional<HostUser> userNamed(std::string_view name);
// The user of that id; none when the host has no such user.
std::optional<HostUser> userWithId(uint32_t uid);
// The user this process runs as: its effective ids and its groups.
HostUser processUser();

// Rights, as the bits of one triple of a mode.
inline constexpr int kRightRead = 4;
inline constexpr int kRightWrite = 2;
inline constexpr int kRightEnter = 1;  // search a directory, run a file

// Whether a mode (st_mode: file type and permission bits) of a file of that
// owner and group gives the user all the rights asked for. The superuser
// has every right but running a file that no one may run.
bool modeGrants(const HostUser& user, uint32_t owner, uint32_t group, uint32_t mode, int rights);

enum class Permission {
  Granted,
  Denied,   // the mode of the path or of a directory on the way, or a read-only mount
  Missing,  // the path, or a directory on the way, does not exist
  Unknown,  // this process cannot look at the path
};

// The why of a write that a read-only mount denies.
inline constexpr std::string_view kReadOnlyMount = "a file system mounted read-only";

struct PermissionAnswer {
  Permission permission = Permission::Unknown;
  // Not Granted: the host path that denies it or is missing (the path
  // itself or a directory on the way), and for Denied why, in words:
  // "drwx------ root:root" or "a file system mounted read-only".
  std::string at = {};
  std::string why = {};
};

// The rights of the user on the file or directory at an absolute host
// path, links followed; every directory on the way must let the user enter.
PermissionAnswer permissionFor(const HostUser& user, std::string_view hostPath, int rights);

// "drwxr-x--- ftn:adm": the type and mode as ls shows them, the owner and
// the group by name (by number where the host has none).
std::string modeText(uint32_t mode, uint32_t owner, uint32_t group);

// The owner of the file at a host path; none when it cannot be looked at.
std::optional<uint32_t> ownerOf(std::string_view hostPath);

// The host path with every link on the way followed; none when it is not there.
std::optional<std::string> realPathOf(std::string_view hostPath);

}  // namespace trq::host
