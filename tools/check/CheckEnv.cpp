/*
 * Answers questions about the host as a given user, confined by a service sandbox, would find it.
 * permission() turns a path into a host path, asks for the user's rights and then lets the sandbox
 * take some away. The overrides consult it around the ReadOnlyEnv calls that do the work. With
 * neither a user nor a sandbox set, they pass those calls' answers through unchanged.
 */
#include "check/CheckEnv.h"

#include "host/PathRules.h"

namespace trq::check {

namespace {

// The directory is set after hostSetupFrom, so the caller's value, even an empty one, is what the
// setup carries.
host::HostSetup setupOf(const Variables& variables, std::string currentDirectory) {
  host::HostSetup setup = host::hostSetupFrom([&](std::string_view name) {
    auto it = variables.find(std::string(name));
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
  setup.currentDirectory = std::move(currentDirectory);
  return setup;
}

}  // namespace

// The bases are built before the members, so setupOf reads variables before it is moved from.
// Moving the value out of user leaves the optional engaged, which is why has_value() still tells
// whether one was given.
CheckEnv::CheckEnv(Variables variables, std::string currentDirectory,
                   std::optional<host::HostUser> user)
    : detail::CheckHost(setupOf(variables, std::move(currentDirectory))),
      host::ReadOnlyEnv(linuxEnv),
      variables_(std::move(variables)),
      user_(user ? std::move(*user) : host::processUser()),
      userGiven_(user.has_value()) {}

host::PermissionAnswer CheckEnv::permission(std::string_view path, int rights) {
  std::optional<std::string> host = hostPath(path);
  if (!host) return {host::Permission::Unknown, std::string(path), "its drive is not mapped"};
  host::PermissionAnswer a = host::permissionFor(user_, *host, rights);
  // The sandbox can only narrow: a Denied or Unknown answer goes back with its own reason.
  if (a.permission != host::Permission::Granted || sandbox_.empty()) return a;
  std::string bare = *host;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  // Asked without trailing slashes, so /srv/in/ and /srv/in get the same rule; the root keeps its
  // slash.
  const SandboxAnswer box = sandboxRuleFor(sandbox_, bare);
  if (box.rule == SandboxRule::Inaccessible ||
      (box.rule == SandboxRule::ReadOnly && (rights & host::kRightWrite)))
    return {host::Permission::Denied, bare, box.why + " of the mailer's service"};
  return a;
}

bool CheckEnv::deniedToUser(std::string_view path, int rights) {
  // Unknown is not a denial, so a path on an unmapped drive goes on to ReadOnlyEnv for its answer.
  return judged() && permission(path, rights).permission == host::Permission::Denied;
}

std::unique_ptr<host::File> CheckEnv::open(std::string_view path, host::Access access,
                                           host::Share share, host::Mode mode,
                                           host::OpenStatus* status) {
  // Only plain reading is judged here; other kinds of access go straight to ReadOnlyEnv.
  if (access == host::Access::Read && deniedToUser(path, host::kRightRead)) {
    if (status) *status = host::OpenStatus::Failed;
    return nullptr;
  }
  return ReadOnlyEnv::open(path, access, share, mode, status);
}

std::vector<host::FoundFile> CheckEnv::findFiles(std::string_view pattern) {
  // A search with wildcards reads the directory; a name alone needs only
  // the way to it.
  if (!judged()) return ReadOnlyEnv::findFiles(pattern);
  const host::PathText parts = host::splitLastComponent(pattern);
  const std::string_view dir = parts.dir.empty() ? std::string_view(".") : parts.dir;
  const int rights =
      host::hasWildcards(parts.name) ? host::kRightRead | host::kRightEnter : host::kRightEnter;
  // The scan looks for every index entry in its area's directory: each
  // directory is judged once.
  const std::string key = std::to_string(rights) + hostPath(dir).value_or(std::string(dir));
  // An answer is kept for the life of this object and setSandbox does not clear it, so the sandbox
  // must be set before the first search.
  auto known = searchDenied_.find(key);
  if (known == searchDenied_.end())
    known = searchDenied_.emplace(key, deniedToUser(dir, rights)).first;
  if (known->second) return {};
  return ReadOnlyEnv::findFiles(pattern);
}

host::ReadStatus CheckEnv::readDirectory(
    std::string_view path, const std::function<void(const host::DirectoryEntry&)>& entry) {
  // When denied, entry is not called at all.
  if (deniedToUser(path, host::kRightRead | host::kRightEnter)) return host::ReadStatus::Failed;
  return ReadOnlyEnv::readDirectory(path, entry);
}

host::PathStatus CheckEnv::pathStatus(std::string_view path) {
  host::PathStatus st = ReadOnlyEnv::pathStatus(path);
  if (!judged()) return st;
  // Here Unknown counts as no: writable needs a clear Granted, the opposite of deniedToUser.
  auto granted = [&](std::string_view p, int rights) {
    return permission(p, rights).permission == host::Permission::Granted;
  };
  switch (st.kind) {
    case host::PathKind::Directory:
      st.writable = granted(path, host::kRightWrite | host::kRightEnter);
      break;
    case host::PathKind::File:
    case host::PathKind::Other:
      st.writable = granted(path, host::kRightWrite);
      break;
    case host::PathKind::Missing: {
      // A missing path can be written only by creating it, so the rights on its parent directory
      // decide.
      const std::string_view dir = host::splitLastComponent(path).dir;
      st.writable =
          granted(dir.empty() ? std::string_view(".") : dir, host::kRightWrite | host::kRightEnter);
      break;
    }
  }
  return st;
}

std::optional<std::string> CheckEnv::variable(std::string_view name) {
  auto it = variables_.find(std::string(name));
  // A variable set to an empty text is returned as such; only an absent one gives nullopt.
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

}  // namespace trq::check
