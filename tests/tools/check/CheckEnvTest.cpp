// The Env the check runs trq2's code on: trq2's variables from the set
// given (its drive map too), writes refused, the console kept, no sleeps,
// and a fatal error turned into a return.
#include "check/CheckEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TestSupport.h"
#include "session/Console.h"
#include "session/Session.h"

namespace trq::check {
namespace {

TEST(CheckEnv, AFatalErrorReturnsToTheCheck) {
  CheckEnv env({});
  Session s(env);
  const auto start = std::chrono::steady_clock::now();
  std::optional<int> ended = env.guarded(
      [&] { fatalError(s, kExitMissingFile, "request file %s not found", "C:\\IN\\X.REQ"); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));  // no two seconds
  EXPECT_EQ(ended, kExitMissingFile);
  EXPECT_EQ(env.takeConsole(),
            "*** Error: request file C:\\IN\\X.REQ not found ***\n\n[Delaying 2 seconds]\n");
  EXPECT_EQ(env.takeConsole(), "");
  EXPECT_EQ(env.guarded([&] { printConsole(s, "fine\n"); }), std::nullopt);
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

}  // namespace
}  // namespace trq::check
