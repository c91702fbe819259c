// The frame of a run: the banner, the argument test, the table allocation,
// the session time and the end by a fatal error; and whole runs in this
// process: what they sync.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "RequestSupport.h"
#include "SessionPhases.h"
#include "SessionSupport.h"
#include "host/Env.h"
#include "output/ActivityLog.h"
#include "run/RunSequence.h"
#include "run/Session.h"
#include "session/Status.h"

namespace trq {
namespace {

using test::TempDir;
using test::TestEnv;
using test::writeFile;

// The end of a run by a fatal error: console, activity log, delay and exit code.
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
  openActivityLog(s.env, s.settings, s.activityLog);
  writeLogLine(s.activityLog, "--- the block so far\n");
  ASSERT_TRUE(s.activityLog);
  EXPECT_EQ(endRun(s, Status::fatalError(2, "request file %s not found", "C:\\IN.REQ")), 2);
  EXPECT_EQ(env.console,
            "*** Error: request file C:\\IN.REQ not found ***\n\n[Delaying 2 seconds]\n");
  EXPECT_EQ(env.sleptSeconds, std::vector<int>{2});
  EXPECT_FALSE(s.activityLog);  // closed
  EXPECT_EQ(test::readFile(dir / "trq.log"),
            "old\r\n--- the block so far\r\n*** Error: request file C:\\IN.REQ not found ***\r\n");
}

TEST_F(FatalErrorTest, LongMessageIsCutAndWorksWithoutLog) {
  const std::string name(5000, 'n');
  EXPECT_EQ(endRun(s, Status::fatalError(3, "%s", name.c_str())), 3);
  EXPECT_EQ(env.console, "*** Error: " + name.substr(0, 2047) + " ***\n\n[Delaying 2 seconds]\n");
}

TEST(Banner, BoxInCp437OrUtf8) {
  TestEnv env;
  Session s(env);
  printBanner(env);
  EXPECT_EQ(env.console, test::bannerCp437());

  TestEnv utf8;
  utf8.utf8Console = true;
  Session u(utf8);
  printBanner(utf8);
  EXPECT_EQ(utf8.console, test::bannerUtf8());
}

TEST(ArgumentTest, CountFitsTheMode) {
  const std::string usage =
      "Mode     Command line syntax\n"
      "cmd      TRQ2 <infile> <outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n"
      "cmd (SF) TRQ2 <in & outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n"
      "SRIF     TRQ2 <full path and filename of SRIF-file>\n"
      "\nSee TRQ.DOC for the correct setup with your mailer.\n";
  const std::string srifLine = "TRQ is operating in SRIF mode.\n\n";
  const std::string cmdLine = "TRQ is operating in command line mode.\n\n";
  struct Case {
    bool srif = false;      // SRIF=
    bool sameFile = false;  // SAMEFILE=
    int count = 0;          // arguments after argument 0
    bool fits = false;
  };
  const Case cases[] = {
      {.srif = true, .count = 1, .fits = true},
      {.srif = true, .count = 0, .fits = false},
      {.srif = true, .count = 2, .fits = false},
      {.srif = true, .sameFile = true, .count = 1, .fits = true},
      {.srif = true, .sameFile = true, .count = 4, .fits = false},
      {.count = 5, .fits = true},
      {.count = 4, .fits = false},
      {.count = 6, .fits = false},
      {.sameFile = true, .count = 4, .fits = true},
      {.sameFile = true, .count = 5, .fits = false},
      {.count = 0, .fits = false},
      {.count = -1, .fits = false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.srif << k.sameFile << k.count);
    TestEnv env;
    Session s(env);
    s.settings.srifMode = k.srif;
    s.settings.sameFile = k.sameFile;
    EXPECT_EQ(checkArguments(env, s.settings, k.count), k.fits);
    EXPECT_EQ(env.console, (k.srif ? srifLine : cmdLine) + (k.fits ? "" : usage));
  }
}

TEST(AllocateTables, AllocatedOrCodeThree) {
  struct Case {
    int32_t freqs, matches, magics;
    bool ok;
  };
  const Case cases[] = {
      {256, 256, 256, true},         {1, 1, 1, true},
      {2000000000, 256, 256, false}, {256, 2000000000, 256, false},
      {256, 256, 2000000000, false}, {INT32_MAX, INT32_MAX, INT32_MAX, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.freqs << " " << k.matches << " " << k.magics);
    TestEnv e;
    Session t(e);
    t.settings.maxFreqs = k.freqs;
    t.settings.maxMatches = k.matches;
    t.settings.maxMagics = k.magics;
    const Status allocated = allocateTables(t.settings, t.requests, t.matches, t.magics);
    const int code = allocated.fatal ? endRun(t, allocated) : -1;
    if (k.ok) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(t.requests.capacity(), size_t(k.freqs));
      EXPECT_EQ(t.matches.capacity(), size_t(k.matches));
      EXPECT_EQ(t.magics.capacity(), size_t(k.magics));
      EXPECT_EQ(e.console, "");
    } else {
      EXPECT_EQ(code, 3);
      EXPECT_EQ(e.console,
                "*** Error: not enough memory; turn swapping on! ***\n\n[Delaying 2 seconds]\n");
    }
  }
}

TEST(SessionTime, TakenFromTheLocalClock) {
  TestEnv env;
  env.brokenDown = host::LocalTime{5, 2, 1997, 14, 3, 9};
  env.clock = 857570589u;
  Session s(env);
  s.sessionTime = takeSessionTime(s.env);
  ASSERT_FALSE(env.localTimesAsked.empty());
  EXPECT_EQ(env.localTimesAsked.back(), 857570589u);
  EXPECT_EQ(s.sessionTime.day, 5);
  EXPECT_EQ(s.sessionTime.month, 2);
  EXPECT_EQ(s.sessionTime.year, 1997);
  EXPECT_EQ(s.sessionTime.second, 9);
}

// A whole session run in this process on the BBS through the env (drive C:
// the BBS, TEMP C:\TEMP, local time UTC). Gives the exit code.
int runHere(const test::Bbs& bbs, TestEnv& env, const test::Call& call) {
  env.mapDrive('C', bbs.dir().path());
  env.variables["TEMP"] = "C:\\TEMP";
  env.zone = TestEnv::Zone::Utc;
  const std::vector<std::string> args = bbs.arguments(call);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  Session s(env);
  return runSession(s, int(argv.size()), argv.data());
}

// A system on which a run publishes every kind of file: the file F1.ZIP
// (1,000 bytes), the local copy of C1.ZIP (3,000 bytes), the free FREE.ZIP,
// the report packet and the sysop's copy, with the daily totals and both
// logs.
void setUpPublishing(const test::Bbs& bbs) {
  bbs.configure(
      "AVOIDMULTI=Y\nUPDATECOUNTERS=Y\nREPORT=Always\nCOPYLOCAL=C:\\LOCAL\n"
      "CCPKTPATH=C:\\CC\\\nFREEFILES=Y\nADDRESS=2:5020/100\n");
  bbs.writeText("C:\\TRQ\\TRQ.TPL", "Hello @SYSOPNAME@\n@SENTFILES@\n");
  bbs.fileBase(test::area(1, "file F1.ZIP size=1000\n") +
               test::area(2, "copylocal\nfile C1.ZIP size=3000\n") +
               test::area(3, "free\nfile FREE.ZIP size=500\n") + "mkdir C:\\LOCAL\nmkdir C:\\CC\n");
}

// The response list, the local copies and the report packet serve the one
// mail session, which a crash of the machine ends: none of them is synced.
// The sysop's copy of the report waits for the sysop's mail system: it is
// synced, and so is its directory once it has its name.
TEST(WholeRun, OnlyTheSysopsCopyIsSynced) {
  test::Bbs bbs;
  setUpPublishing(bbs);
  TestEnv env;
  std::vector<std::string> syncs;
  env.onStep = [&](const std::string& step) {
    if (step.rfind("sync", 0) == 0) syncs.push_back(step);
  };
  test::Call call;
  call.requests = "F1.ZIP\nC1.ZIP\n";
  ASSERT_EQ(runHere(bbs, env, call), 0) << env.console;
  const std::vector<std::string> response =
      test::crlfLines(test::readFile(bbs.host("C:\\OUTBOUND\\SESSION.RSP")));
  ASSERT_EQ(response.size(), 3u);  // the packet, the file, the local copy
  EXPECT_EQ(test::filesIn(bbs.host("C:\\CC")).size(), 1u);
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[0].rfind("sync C:\\CC\\.TRQ", 0), 0u) << syncs[0];
  EXPECT_EQ(syncs[1], "syncdir C:\\CC\\");
}

// Runs killed at every step that changes the disk, from the first to the
// last: after the next run the daily totals hold exactly what the response
// lists in place send (the files that are not free), and nothing of a run
// whose list never got into place is left.
TEST(WholeRun, KilledAtEveryStepChargesWhatWasPublished) {
  test::Bbs bbs;
  setUpPublishing(bbs);
  auto call = [&](const std::string& tag) {
    test::Call c;
    c.requests = "F1.ZIP\nC1.ZIP\nFREE.ZIP\n";
    c.tag = tag;
    return c;
  };
  using Totals = std::pair<unsigned, uint32_t>;  // files, bytes
  Totals sent{0, 0};                             // what the lists in place sent that counts
  int killedRunsThatSent = 0;
  // The mailer takes the lists in place and sends what they name, erasing
  // what it is told to.
  auto mailer = [&] {
    for (const std::string& name : test::filesIn(bbs.host("C:\\OUTBOUND"))) {
      if (!name.ends_with(".RSP")) continue;
      const std::string list = bbs.host("C:\\OUTBOUND\\" + name);
      if (name[0] == 'K') ++killedRunsThatSent;
      for (const std::string& line : test::crlfLines(test::readFile(list))) {
        const std::string file = line.substr(line.rfind('/') + 1);
        if (file.rfind("F1.", 0) == 0) sent = {sent.first + 1, sent.second + 1000};
        if (file.rfind("C1.", 0) == 0) sent = {sent.first + 1, sent.second + 3000};
        if (line[0] == '-') ::unlink(line.substr(1).c_str());
      }
      ::unlink(list.c_str());
    }
  };
  auto charged = [&] {
    const std::string daily = bbs.dailyTotals();
    if (daily.size() < 8 + 14) return Totals{0, 0};
    auto le16 = [&](size_t at) {
      return uint32_t(uint8_t(daily[at])) | uint32_t(uint8_t(daily[at + 1])) << 8;
    };
    return Totals{le16(16), le16(18) | le16(20) << 16};
  };

  // Each run is killed before its k-th step, for k = 1, 2, ... until a run
  // ends before it is killed.
  bool ended = false;
  for (int k = 1; !ended && k < 500; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TestEnv env;
      int n = 0;
      env.onStep = [&](const std::string&) {
        if (++n == k) raise(SIGKILL);
      };
      _exit(runHere(bbs, env, call("K" + std::to_string(k))));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ended = WIFEXITED(status);
    EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << status;
    TestEnv env;
    ASSERT_EQ(runHere(bbs, env, call("N" + std::to_string(k))), 0) << env.console;
    for (const char* dir : {"C:\\LOCAL", "C:\\TEMP", "C:\\CC", "C:\\OUTBOUND"})
      for (const std::string& name : test::filesIn(bbs.host(dir)))
        EXPECT_NE(name[0], '.') << "left in " << dir << ": " << name;
    mailer();
    EXPECT_EQ(charged(), sent);
  }
  EXPECT_TRUE(ended);
  EXPECT_GT(killedRunsThatSent, 1);
}

}  // namespace
}  // namespace trq
