// The fatal-error routine: console, activity log, delay and exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionSupport.h"
#include "host/Env.h"
#include "session/ActivityLog.h"
#include "session/Console.h"
#include "session/Session.h"

namespace trq {
namespace {

using test::ProcessExit;
using test::TempDir;
using test::TestEnv;
using test::writeFile;

// The session is built from env, so env is declared before it and outlives it.
class FatalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { s.programDir = dir / ""; }  // where the log's lock is kept
  TempDir dir;
  TestEnv env;
  Session s{env};
};

TEST_F(FatalErrorTest, ConsoleLogDelayAndExit) {
  writeFile(dir / "trq.log", "old\r\n");
  s.settings.logFilePath = dir / "trq.log";
  openActivityLog(s);
  writeLogLine(s, "--- the block so far\n");
  // Without a log open here, the later check that it is closed would prove nothing.
  ASSERT_TRUE(s.activityLog);
  // The exit arrives as a ProcessExit exception, so what the routine left behind can be checked
  // after the catch.
  try {
    fatalError(s, 2, "request file %s not found", "C:\\IN.REQ");
    FAIL() << "fatalError returned";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 2);
  }
  EXPECT_EQ(env.console,
            "*** Error: request file C:\\IN.REQ not found ***\n\n[Delaying 2 seconds]\n");
  EXPECT_EQ(env.sleptSeconds, std::vector<int>{2});
  EXPECT_FALSE(s.activityLog);  // closed
  // The log gets the error line alone, with CR LF; the blank line and the delay notice go to the
  // console only.
  EXPECT_EQ(test::readFile(dir / "trq.log"),
            "old\r\n--- the block so far\r\n*** Error: request file C:\\IN.REQ not found ***\r\n");
}

TEST_F(FatalErrorTest, LongMessageIsCutAndWorksWithoutLog) {
  const std::string name(5000, 'n');
  try {
    fatalError(s, 3, "%s", name.c_str());
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  // The message is cut to 2,047 characters before the frame goes around it. The delay stays 2
  // seconds although the exit code is 3.
  EXPECT_EQ(env.console, "*** Error: " + name.substr(0, 2047) + " ***\n\n[Delaying 2 seconds]\n");
}

}  // namespace
}  // namespace trq
