// binkd's systemd service as trq2-check reads it: the keys that decide how
// trq2 runs, drop-ins after the unit (an earlier directory's hiding a later
// one's), and the sandbox that its settings make of the file system.
#include "check/ServiceUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "host/LinuxEnv.h"

namespace trq::check {
namespace {

// One unit takes two texts, the second laid over the first as a drop-in is. User= under [Unit] and
// the one in a comment line must have no effect.
TEST(ServiceUnit, TheKeysOfItsServiceSection) {
  ServiceUnit unit;
  applyUnitText(unit,
                "[Unit]\nUser=not-this\n"
                "[Service]\n"
                "ExecStart=-/usr/sbin/binkd \\\n"
                "   \"/etc/binkd/binkd.cfg\" -q\n"
                "User=ftn\n"
                "WorkingDirectory=-/var/spool/ftn\n"
                "Environment=\"TEMP=/tmp/a b\" TESSARAN=/srv/ts\n"
                "# User=commented\n"
                "ProtectSystem=strict\nPrivateTmp=yes\n"
                "ReadWritePaths=/var/log/binkd/ -/var/spool/ftn/\n"
                "StateDirectory=ftn\n");
  // The - before the program is a prefix and not part of its path, the backslash joins the next
  // line, and the quotes are dropped.
  EXPECT_EQ(unit.execStart,
            (std::vector<std::string>{"/usr/sbin/binkd", "/etc/binkd/binkd.cfg", "-q"}));
  EXPECT_EQ(unit.user, "ftn");
  EXPECT_EQ(unit.workingDirectory, "/var/spool/ftn");
  // The quotes stand around the whole assignment, so the space belongs to TEMP's value; outside
  // them a space ends the entry.
  EXPECT_EQ(unit.environment, (Variables{{"TEMP", "/tmp/a b"}, {"TESSARAN", "/srv/ts"}}));
  // A drop-in that empties a list and sets it again.
  applyUnitText(unit, "[Service]\nReadWritePaths=\nReadWritePaths=/srv/trq\nEnvironment=\n");
  EXPECT_TRUE(unit.environment.empty());

  // Taken after the drop-in, so /var/log/binkd, writable by the first text, is read-only again.
  // /srv/trqx shows that a path is matched by whole names: it begins with /srv/trq but is not
  // inside it.
  const std::vector<SandboxEntry> box = sandboxOf(unit);
  struct Case {
    const char* path;
    SandboxRule rule;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"/opt/trq/TRQ.LOG", SandboxRule::ReadOnly, "ProtectSystem=strict"},
      {"/srv/trq/TRQTODAY.DAT", SandboxRule::Writable, "ReadWritePaths=/srv/trq"},
      {"/srv/trqx", SandboxRule::ReadOnly, "ProtectSystem=strict"},
      {"/var/log/binkd/binkd.log", SandboxRule::ReadOnly, "ProtectSystem=strict"},
      {"/var/lib/ftn/x", SandboxRule::Writable, "a directory of the service's own"},
      {"/tmp/x.pkt", SandboxRule::Writable, "PrivateTmp=yes"},
  };
  for (const Case& k : cases) {
    const SandboxAnswer a = sandboxRuleFor(box, k.path);
    EXPECT_EQ(a.rule, k.rule) << k.path;
    EXPECT_EQ(a.why, k.why) << k.path;
  }

  // ProtectSystem=full, unlike strict, takes in /etc but leaves /var writable, and /srv is
  // read-only here through ReadOnlyPaths=.
  ServiceUnit home;
  applyUnitText(home, "[Service]\nProtectSystem=full\nProtectHome=yes\nReadOnlyPaths=/srv\n");
  const std::vector<SandboxEntry> homeBox = sandboxOf(home);
  EXPECT_EQ(sandboxRuleFor(homeBox, "/home/sysop/trq2").rule, SandboxRule::Inaccessible);
  EXPECT_EQ(sandboxRuleFor(homeBox, "/etc/trq2/TRQ.CFG").rule, SandboxRule::ReadOnly);
  EXPECT_EQ(sandboxRuleFor(homeBox, "/srv/files").rule, SandboxRule::ReadOnly);
  EXPECT_EQ(sandboxRuleFor(homeBox, "/var/lib/trq2").rule, SandboxRule::Writable);
}

TEST(ServiceUnit, TheUnitAndItsDropIns) {
  test::TempDir dir;
  // etc goes before lib in the calls below, so where both have a file of one name, the one in etc
  // counts.
  const std::string etc = dir / "etc", lib = dir / "lib";
  test::writeFile(lib + "/binkd.service",
                  "[Service]\nUser=ftn\nExecStart=/usr/sbin/binkd /b.cfg\n");
  test::writeFile(lib + "/binkd.service.d/10-trq2.conf", "[Service]\nUser=lib-dropin\n");
  test::writeFile(lib + "/binkd.service.d/20-more.conf", "[Service]\nWorkingDirectory=/srv\n");
  test::writeFile(etc + "/binkd.service.d/10-trq2.conf", "[Service]\nUser=etc-dropin\n");
  // Only names that end in .conf are drop-ins, so this file must not be read.
  test::writeFile(etc + "/binkd.service.d/notes.txt", "[Service]\nUser=never\n");
  host::LinuxEnv files(host::HostSetup{});
  std::optional<ServiceUnit> unit = readServiceUnit(files, {etc, lib}, "binkd.service");
  ASSERT_TRUE(unit);
  // The unit comes first, then the drop-ins by name and not by directory: 10 from etc, 20 from
  // lib. The 10 in lib is hidden by the one of its name in etc.
  EXPECT_EQ(unit->files,
            (std::vector<std::string>{lib + "/binkd.service", etc + "/binkd.service.d/10-trq2.conf",
                                      lib + "/binkd.service.d/20-more.conf"}));
  EXPECT_EQ(unit->user, "etc-dropin");
  EXPECT_EQ(unit->workingDirectory, "/srv");
  // An earlier directory's unit hides a later one's.
  test::writeFile(etc + "/binkd.service", "[Service]\nExecStart=/usr/sbin/binkd /other.cfg\n");
  unit = readServiceUnit(files, {etc, lib}, "binkd.service");
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->execStart.back(), "/other.cfg");
  EXPECT_FALSE(readServiceUnit(files, {etc, lib}, "other.service"));
  // Not found by a name that differs in case.
  EXPECT_FALSE(readServiceUnit(files, {lib}, "BINKD.service"));
}

}  // namespace
}  // namespace trq::check
