// The Env the check runs trq2's code on: trq2's variables from the set
// given (its drive map too), writes refused, the console kept, no sleeps,
// a fatal error's end without its wait, and what the user trq2 runs as may
// read and write, within the sandbox of the mailer's service.
#include "check/CheckEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "TestSupport.h"
#include "run/RunSequence.h"
#include "run/Session.h"
#include "session/Console.h"

namespace trq::check {
namespace {

TEST(CheckEnv, AFatalErrorReturnsToTheCheck) {
  CheckEnv env({});
  Session s(env);
  const auto start = std::chrono::steady_clock::now();
  const int ended =
      endRun(s, Status::fatalError(kExitMissingFile, "request file %s not found", "C:\\IN\\X.REQ"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));  // no two seconds
  EXPECT_EQ(ended, kExitMissingFile);
  EXPECT_EQ(env.takeConsole(),
            "*** Error: request file C:\\IN\\X.REQ not found ***\n\n[Delaying 2 seconds]\n");
  EXPECT_EQ(env.takeConsole(), "");
  printConsole(s.env, "fine\n");
  EXPECT_EQ(env.takeConsole(), "fine\n");
}

TEST(CheckEnv, Trq2sVariablesAndDriveMapFromTheSetGiven) {
  test::TempDir dir;
  test::writeFile(dir / "TS/FILESIDX.TS", "");
  CheckEnv env({{"TRQ_DRIVE_C", dir.path()}, {"TESSARAN", "C:\\TS"}});
  EXPECT_EQ(env.variable("TESSARAN"), "C:\\TS");
  EXPECT_EQ(env.variable("TEMP"), std::nullopt);
  EXPECT_EQ(env.variable("PATH"), std::nullopt);  // set for this process, not given
  EXPECT_EQ(env.hostPath("c:\\ts\\filesidx.ts"), dir / "TS/FILESIDX.TS");
  EXPECT_FALSE(env.consoleIsUtf8());

  host::OpenStatus status = host::OpenStatus::Ok;
  EXPECT_FALSE(env.open("C:\\TS\\NEW.LOG", host::Access::Create, host::Share::DenyNone,
                        host::Mode::Text, &status));
  EXPECT_EQ(status, host::OpenStatus::Failed);
  EXPECT_FALSE(test::fileExists(dir / "TS/NEW.LOG"));
}

TEST(CheckEnv, WhatTheUserAndTheSandboxAllow) {
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  test::writeFile(dir / "TS/FILESIDX.TS", "index");
  test::writeFile(dir / "TS/OPEN.LST", "list");
  test::writeFile(dir / "CLOSED/SHUT.LST", "list");
  ASSERT_EQ(::chmod((dir / "CLOSED/SHUT.LST").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir / "CLOSED").c_str(), 0711), 0);
  test::makeDirs(dir / "LOG");
  ASSERT_EQ(::chmod((dir / "TS").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "TS/FILESIDX.TS").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir / "TS/OPEN.LST").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir / "LOG").c_str(), 0777), 0);
  const host::HostUser other{.name = "other", .uid = 65533, .gid = 65533, .groups = {65533}};
  CheckEnv env({{"TRQ_DRIVE_C", dir.path()}}, {}, other);

  // A file the user cannot read does not open for trq2's code, and is not
  // found by a search in a directory the user cannot read.
  host::OpenStatus status = host::OpenStatus::Ok;
  EXPECT_FALSE(env.open("C:\\TS\\FILESIDX.TS", host::Access::Read, host::Share::DenyNone,
                        host::Mode::Binary, &status));
  EXPECT_EQ(status, host::OpenStatus::Failed);
  EXPECT_TRUE(
      env.open("C:\\TS\\OPEN.LST", host::Access::Read, host::Share::DenyNone, host::Mode::Text));
  EXPECT_EQ(env.findFiles("C:\\TS\\*.LST").size(), 1u);
  EXPECT_TRUE(env.findFiles("C:\\CLOSED\\*.LST").empty());
  EXPECT_EQ(env.findFiles("C:\\CLOSED\\SHUT.LST").size(), 1u);  // a name needs no listing
  // Writes are judged for the user: TS is not theirs, LOG is everyone's.
  EXPECT_FALSE(env.pathStatus("C:\\TS\\NEW.LOG").writable);
  EXPECT_TRUE(env.pathStatus("C:\\LOG\\TRQ.LOG").writable);
  EXPECT_TRUE(env.pathStatus("C:\\LOG").writable);

  // The sandbox of the mailer's service: LOG read-only, TS hidden.
  env.setSandbox({{dir.path(), SandboxRule::ReadOnly, "ProtectSystem=strict"},
                  {dir / "TS", SandboxRule::Inaccessible, "InaccessiblePaths=" + dir / "TS"}});
  EXPECT_FALSE(env.pathStatus("C:\\LOG\\TRQ.LOG").writable);
  const host::PermissionAnswer a = env.permission("C:\\LOG", host::kRightWrite);
  EXPECT_EQ(a.permission, host::Permission::Denied);
  EXPECT_EQ(a.why, "ProtectSystem=strict of the mailer's service");
  EXPECT_FALSE(
      env.open("C:\\TS\\OPEN.LST", host::Access::Read, host::Share::DenyNone, host::Mode::Text));
}

}  // namespace
}  // namespace trq::check
