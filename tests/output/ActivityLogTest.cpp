// The activity log: opening it, the block collected and appended whole under
// a short hold, the wait for another run's append, a reader's hold that
// stalls nothing, the rest of a killed run's block, a block that does not
// fit, the header lines, single lines and the three passes of the summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "SessionPhases.h"
#include "SessionSupport.h"
#include "TestFiles.h"
#include "output/ActivityLog.h"
#include "run/Session.h"

namespace trq {
namespace {

using test::readFile;
using test::TempDir;
using test::TestEnv;
using test::writeFile;

class ActivityLogTest : public ::testing::Test {
 protected:
  // The run directory, where the lock of the log is kept, is the test's.
  void SetUp() override { s.programDir = dir / ""; }
  std::string lockPath() const { return dir / "TRQLOG.LCK"; }
  void useLog(const std::string& path) { s.settings.logFilePath = path; }
  std::string logPath() const { return dir / "trq.log"; }

  TempDir dir;
  TestEnv env;
  Session s{env};
};

TEST_F(ActivityLogTest, BlockIsAppendedWholeAtTheEnd) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::string after;
  };
  const std::string longPiece(5000, 'x');
  const std::vector<Case> cases = {
      {"created when missing", std::nullopt, "line\r\nmore\r\n"},
      {"appended to existing content", "old block\r\n", "old block\r\nline\r\nmore\r\n"},
      {"appended to an empty file", "", "line\r\nmore\r\n"},
      // What a run killed in the middle of its block's write left is cut.
      {"the rest of a killed run's block", "old\r\nSent: A.ZI", "old\r\nline\r\nmore\r\n"},
      {"a line end cut in two", "old\r\nSent: A.ZIP\r", "old\r\nline\r\nmore\r\n"},
      {"a log that is one piece of a line", "partial", "line\r\nmore\r\n"},
      // A last piece longer than any block's line is not this program's: it
      // stays, and the block begins on a line of its own.
      {"a long last piece stays", longPiece, longPiece + "\r\nline\r\nmore\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ::unlink(logPath().c_str());
    if (k.before) writeFile(logPath(), *k.before);
    useLog(logPath());
    openActivityLog(s.env, s.settings, s.activityLog);
    ASSERT_TRUE(s.activityLog);
    writeLogLine(s.activityLog, "line\n");
    writeLogLine(s.activityLog, "more\n");
    // Collected, not written, until the end of the run.
    EXPECT_EQ(readFile(logPath()), k.before.value_or(""));
    test::appendLogBlock(s);
    EXPECT_FALSE(s.activityLog);
    EXPECT_EQ(readFile(logPath()), k.after);
    EXPECT_EQ(env.console, "");
  }
}

TEST_F(ActivityLogTest, NoPathNoLogNoMessage) {
  openActivityLog(s.env, s.settings, s.activityLog);
  EXPECT_FALSE(s.activityLog);
  EXPECT_EQ(env.console, "");
  // Nothing is written anywhere without a log.
  writeLogHeader(s.caller, s.sessionTime, s.activityLog);
  writeLogLine(s.activityLog, "x\n");
  test::writeLogSummary(s);
  EXPECT_EQ(env.console, "");
}

TEST_F(ActivityLogTest, WarnsWhenItCannotBeOpened) {
  test::makeDirs(dir / "adir");
  const std::vector<std::string> paths = {
      dir / "missing/dir/trq.log",  // a directory that does not exist
      dir / "adir",                 // a directory, not a file
      "Q:\\TRQ\\TRQ.LOG",           // a drive that is not there
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    env.console.clear();
    useLog(path);
    openActivityLog(s.env, s.settings, s.activityLog);
    EXPECT_FALSE(s.activityLog);
    EXPECT_EQ(env.console, "WARNING: can't write to logfile " + path + "\n\n");
  }
  EXPECT_FALSE(test::fileExists(dir / "missing"));
}

// Runs at the same time each open the log; each appends its block whole when
// it ends, in the order in which they end.
TEST_F(ActivityLogTest, RunsAtTheSameTimeEachAppendTheirBlock) {
  writeFile(logPath(), "earlier\r\n");
  useLog(logPath());
  openActivityLog(s.env, s.settings, s.activityLog);
  TestEnv otherEnv;
  Session other(otherEnv);
  other.programDir = s.programDir;
  other.settings.logFilePath = logPath();
  openActivityLog(other.env, other.settings, other.activityLog);
  ASSERT_TRUE(s.activityLog && other.activityLog);
  writeLogLine(s.activityLog, "first run 1\n");
  writeLogLine(other.activityLog, "second run 1\n");
  writeLogLine(s.activityLog, "first run 2\n");
  writeLogLine(other.activityLog, "second run 2\n");
  test::appendLogBlock(other);
  test::appendLogBlock(s);
  EXPECT_EQ(readFile(logPath()),
            "earlier\r\nsecond run 1\r\nsecond run 2\r\nfirst run 1\r\nfirst run 2\r\n");
  EXPECT_EQ(env.console + otherEnv.console, "");
}

// Another run holds the log while it appends its block: this run waits for
// it, up to about ten seconds, and then goes without, with the warning.
TEST_F(ActivityLogTest, AppendWaitsForAnotherRunsAppend) {
  writeFile(logPath(), "theirs\r\n");
  useLog(logPath());
  std::optional<test::HeldFile> other(std::in_place, lockPath());
  openActivityLog(s.env, s.settings, s.activityLog);  // the log is only tried, and is there
  ASSERT_TRUE(s.activityLog);
  int sleeps = 0;
  env.onSleep = [&] {
    if (++sleeps == 3) other.reset();
  };
  writeLogLine(s.activityLog, "mine\n");
  test::appendLogBlock(s);
  EXPECT_EQ(sleeps, 3);
  EXPECT_EQ(readFile(logPath()), "theirs\r\nmine\r\n");
  EXPECT_EQ(env.console, "");

  test::HeldFile forever(lockPath());
  env.onSleep = nullptr;
  env.sleptMilliseconds = 0;
  openActivityLog(s.env, s.settings, s.activityLog);
  writeLogLine(s.activityLog, "lost\n");
  test::appendLogBlock(s);
  EXPECT_GE(env.sleptMilliseconds, 9000);
  EXPECT_LE(env.sleptMilliseconds, 11000);
  EXPECT_EQ(env.console, "WARNING: can't write to logfile " + logPath() + "\n\n");
  EXPECT_EQ(readFile(logPath()), "theirs\r\nmine\r\n");
}

// A user who can only read the log holds it as a lock of its own (a
// read-only descriptor takes one as well): the run neither waits nor loses
// its block.
TEST_F(ActivityLogTest, ReaderHoldingTheLogStallsNothing) {
  writeFile(logPath(), "theirs\r\n");
  const int reader = ::open(logPath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
  useLog(logPath());
  openActivityLog(s.env, s.settings, s.activityLog);
  writeLogLine(s.activityLog, "mine\n");
  test::appendLogBlock(s);
  ::close(reader);
  EXPECT_EQ(env.sleptMilliseconds, 0);
  EXPECT_EQ(readFile(logPath()), "theirs\r\nmine\r\n");
  EXPECT_EQ(env.console, "");
}

// The disk fills while the block is written: what was written of it is
// taken out again, the run warns, and a line of the log says so when it
// fits. The next block begins on a line of its own.
TEST_F(ActivityLogTest, BlockThatDoesNotFitIsTakenOut) {
  // Writes of more than `room` bytes put what fits on the disk and fail.
  class FullDiskEnv : public TestEnv {
   public:
    size_t room = 0;
    std::unique_ptr<host::File> open(std::string_view path, host::Access access, host::Share share,
                                     host::Mode mode, host::OpenStatus* status = nullptr) override {
      class Full : public host::FileWrapper {
       public:
        Full(std::unique_ptr<host::File> f, size_t room) : FileWrapper(std::move(f)), room_(room) {}
        bool write(const void* data, size_t n) override {
          if (n <= room_) return FileWrapper::write(data, n);
          (void)FileWrapper::write(data, room_);
          return false;
        }
        using File::write;

       private:
        size_t room_;
      };
      auto f = TestEnv::open(path, access, share, mode, status);
      if (!f || access == host::Access::Read || !path.ends_with("trq.log")) return f;
      return std::make_unique<Full>(std::move(f), room);
    }
  };
  struct Case {
    const char* what;
    size_t room;
    std::string after;
  };
  const std::string warning =
      "Warning: the block of the session with 2:5020/9.0 could not be written whole and was "
      "taken out\r\n";
  const std::vector<Case> cases = {
      {"the disk is full", 0, "earlier\r\n"},
      {"a short line still fits", 200, "earlier\r\n" + warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(logPath(), "earlier\r\n");
    FullDiskEnv full;
    full.room = c.room;
    Session run(full);
    run.programDir = s.programDir;
    run.caller.address = {2, 5020, 9, 0};
    run.settings.logFilePath = logPath();
    openActivityLog(run.env, run.settings, run.activityLog);
    writeLogLine(run.activityLog, std::string(300, 'b') + "\n");
    test::appendLogBlock(run);
    EXPECT_EQ(readFile(logPath()), c.after);
    EXPECT_EQ(full.console, "WARNING: can't write to logfile " + logPath() + "\n\n");
  }
}

TEST_F(ActivityLogTest, HeaderLines) {
  struct Case {
    host::LocalTime time;
    CallerClass callerClass;
    NetAddress address;
    std::string name;
    std::string header;
  };
  const std::vector<Case> cases = {
      {{5, 2, 1997, 14, 3, 9},
       CallerClass::Secure,
       {2, 5, 6, 0},
       "John Doe",
       "--- 05-Mar-1997 14:03:09\r\nSecure session with 2:5/6.0 (sysop: John Doe)\r\n"},
      {{31, 11, 2024, 0, 0, 0},
       CallerClass::Unsecure,
       {65535, 65535, 65535, 65535},
       "",
       "--- 31-Dec-2024 00:00:00\r\n"
       "Unsecure session with 65535:65535/65535.65535 (sysop: )\r\n"},
      {{1, 0, 2000, 23, 59, 59},
       CallerClass::Listed,
       {1, 2, 3, 4},
       "Sysop",
       "--- 01-Jan-2000 23:59:59\r\nUnsecure session with 1:2/3.4 (sysop: Sysop)\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.header);
    ::unlink(logPath().c_str());
    useLog(logPath());
    openActivityLog(s.env, s.settings, s.activityLog);
    s.sessionTime = k.time;
    s.caller.callerClass = k.callerClass;
    s.caller.address = k.address;
    s.caller.name = k.name;
    writeLogHeader(s.caller, s.sessionTime, s.activityLog);
    test::appendLogBlock(s);
    EXPECT_EQ(readFile(logPath()), k.header);
  }
}

TEST_F(ActivityLogTest, SummaryInThreePassesThenClosed) {
  useLog(logPath());
  openActivityLog(s.env, s.settings, s.activityLog);
  s.requests.allocate(8);
  s.matches.allocate(8);
  struct M {
    const char* name = "";
    int32_t size = 0;
    bool overLimit = false;
    bool badPassword = false;
  };
  const M matches[] = {
      {.name = "REFUSED.ZIP", .size = 10, .badPassword = true},
      {.name = "OVER1.ZIP", .size = 2000, .overLimit = true},
      {.name = "SENT1.ZIP", .size = 1234},
      {.name = "OVERPW.ZIP", .size = 77, .overLimit = true, .badPassword = true},
      {.name = "SENT2.ARJ", .size = 0},
      {.name = "BIG.ISO", .size = 2147483647},
  };
  for (const M& m : matches) {
    MatchEntry* e = s.matches.add();
    e->fileName = m.name;
    e->size = m.size;
    e->overLimit = m.overLimit;
    e->badPassword = m.badPassword;
  }
  struct R {
    const char* name;
    bool found;
  };
  const R requests[] = {{"NOTHERE.ZIP", false}, {"SENT1.ZIP", true}, {"MAGICNAME", false}};
  for (const R& r : requests) {
    RequestEntry* e = s.requests.add();
    e->name = r.name;
    e->found = r.found;
  }
  test::writeLogSummary(s);
  EXPECT_FALSE(s.activityLog);
  EXPECT_EQ(readFile(logPath()),
            "Sent: SENT1.ZIP (1234 bytes)\r\n"
            "Sent: SENT2.ARJ (0 bytes)\r\n"
            "Sent: BIG.ISO (2147483647 bytes)\r\n"
            "Over limit: OVER1.ZIP (2000 bytes)\r\n"
            "Over limit: OVERPW.ZIP (77 bytes)\r\n"
            "Not found: NOTHERE.ZIP\r\n"
            "Not found: MAGICNAME\r\n");
}

TEST_F(ActivityLogTest, EmptySessionClosesTheLogWithNoLines) {
  writeFile(logPath(), "x\r\n");
  useLog(logPath());
  openActivityLog(s.env, s.settings, s.activityLog);
  test::writeLogSummary(s);
  EXPECT_FALSE(s.activityLog);
  EXPECT_EQ(readFile(logPath()), "x\r\n");
}

}  // namespace
}  // namespace trq
