// Another user's rights, told from modes and owners: the rule of the mode
// bits, and the walk from the root to a path of a real tree (directories on
// the way that cannot be entered, missing parts), for a user that is
// neither the tree's owner nor the superuser.
#include "host/UserAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace trq::host {
namespace {

TEST(UserAccess, ModeBitsOfOwnerGroupAndOthers) {
  const HostUser ftn{.name = "ftn", .uid = 1000, .gid = 1000, .groups = {1000, 4}};
  const HostUser root{.name = "root", .uid = 0, .gid = 0, .groups = {0}};
  struct Case {
    const char* what;
    const HostUser& user;
    uint32_t owner, group, mode;
    int rights;
    bool granted;
  };
  const uint32_t file = S_IFREG, dir = S_IFDIR;
  const std::vector<Case> cases = {
      {"the owner's bits", ftn, 1000, 0, file | 0600, kRightRead | kRightWrite, true},
      {"the owner's bits, not the others'", ftn, 1000, 0, file | 0066, kRightRead, false},
      {"a group of the user's list", ftn, 0, 4, file | 0640, kRightRead, true},
      {"the group's bits, not the owner's", ftn, 0, 4, file | 0604, kRightRead, false},
      {"the others' bits", ftn, 0, 0, file | 0644, kRightWrite, false},
      {"every right asked for", ftn, 0, 0, dir | 0755, kRightWrite | kRightEnter, false},
      {"a directory others may enter", ftn, 0, 0, dir | 0711, kRightEnter, true},
      {"the superuser reads a file of mode 0", root, 1000, 1000, file | 0000, kRightRead, true},
      {"the superuser enters any directory", root, 1000, 1000, dir | 0000, kRightEnter, true},
      {"the superuser runs no file without an x bit", root, 0, 0, file | 0644, kRightEnter, false},
      {"the superuser runs a file with one", root, 1000, 0, file | 0100, kRightEnter, true},
  };
  for (const Case& k : cases)
    EXPECT_EQ(modeGrants(k.user, k.owner, k.group, k.mode, k.rights), k.granted) << k.what;
}

TEST(UserAccess, TheWayToAPathAndThePathItself) {
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  test::writeFile(dir / "open/readable", "x");
  test::writeFile(dir / "open/private", "x");
  test::writeFile(dir / "closed/inner", "x");
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "open/readable").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir / "open/private").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "closed").c_str(), (dir / "open/link").c_str()), 0);
  // A user that owns nothing here and is in none of its groups.
  const HostUser other{.name = "other", .uid = 65533, .gid = 65533, .groups = {65533}};

  struct Case {
    std::string path;
    int rights;
    Permission permission;
    std::string at;  // where it is denied or missing
  };
  const std::vector<Case> cases = {
      {dir / "open/readable", kRightRead, Permission::Granted, ""},
      {dir / "open/readable", kRightWrite, Permission::Denied, dir / "open/readable"},
      {dir / "open/private", kRightRead, Permission::Denied, dir / "open/private"},
      {dir / "open", kRightRead | kRightEnter, Permission::Granted, ""},
      {dir / "open", kRightWrite | kRightEnter, Permission::Denied, dir / "open"},
      {dir / "closed/inner", kRightRead, Permission::Denied, dir / "closed"},
      {dir / "closed/none", kRightRead, Permission::Denied, dir / "closed"},
      // Through a link the way is that of its target.
      {dir / "open/link/inner", kRightRead, Permission::Denied, dir / "closed"},
      {dir / "open/none", kRightRead, Permission::Missing, dir / "open/none"},
      {dir / "gone/deeper/file", kRightRead, Permission::Missing, dir / "gone"},
  };
  for (const Case& k : cases) {
    const PermissionAnswer a = permissionFor(other, k.path, k.rights);
    EXPECT_EQ(a.permission, k.permission) << k.path;
    EXPECT_EQ(a.at, k.at) << k.path;
  }
  const PermissionAnswer a = permissionFor(other, dir / "open/private", kRightRead);
  EXPECT_EQ(a.why.substr(0, 11), "-rw------- ") << a.why;
  // The owner of the tree may do all of it.
  EXPECT_EQ(permissionFor(processUser(), dir / "closed/inner", kRightRead | kRightWrite).permission,
            Permission::Granted);
}

TEST(UserAccess, UsersOfTheHost) {
  const HostUser self = processUser();
  EXPECT_EQ(self.uid, uint32_t(::geteuid()));
  std::optional<HostUser> byId = userWithId(self.uid);
  ASSERT_TRUE(byId);
  std::optional<HostUser> byName = userNamed(byId->name);
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->uid, self.uid);
  EXPECT_FALSE(byName->groups.empty());
  EXPECT_FALSE(userNamed("no-such-user-of-this-host"));
  EXPECT_EQ(modeText(S_IFDIR | 0750, self.uid, 999999), "drwxr-x--- " + byId->name + ":999999");
}

}  // namespace
}  // namespace trq::host
