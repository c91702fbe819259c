// DOWNLOAD.LOG: the sent files of the file base appended with their areas,
// whole or not at all, nothing when it is off or nothing was sent, the wait
// while another run holds the log, and a reader's hold that stalls nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "output/DownloadLog.h"

namespace trq::test {
namespace {

class DownloadLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocate(s);
    s.programDir = dir / "";  // the run directory, where the lock of the log is kept
    s.settings.updateCounters = true;
    s.settings.bbsDir = dir.path() + "/BBS/";
    makeDirs(dir / "BBS");
  }
  std::string logPath() { return dir / "BBS/DOWNLOAD.LOG"; }
  std::string lockPath() { return dir / "DOWNLOAD.LCK"; }

  TempDir dir;
  TestEnv env = outputEnv();
  Session s{env};
};

TEST_F(DownloadLogTest, AppendsTheSentFilesOfTheFileBase) {
  writeFile(logPath(), "00001 C:\\OLD\\LINE.ZIP\r\n");
  addMatch(s, "C:\\FILES\\UTIL\\", "TOOL.ZIP").area = 7;
  addMatch(s, "D:\\MAGIC\\", "OUTSIDE.ZIP");  // a magic file outside every area: -1
  MatchEntry& over = addMatch(s, "C:\\FILES\\", "OVER.ZIP");
  over.area = 2;
  over.overLimit = true;
  MatchEntry& pw = addMatch(s, "C:\\FILES\\", "PW.ZIP");
  pw.area = 2;
  pw.badPassword = true;
  MatchEntry& copy = addMatch(s, "C:\\LOCAL\\", "COPY.ZIP");
  copy.area = 12345;
  copy.localCopy = true;  // logged under the copy's path
  addMatch(s, "C:\\BIG\\", "AREA.ZIP").area = 123456;
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  EXPECT_EQ(env.console, "Updating download log...\n");
  EXPECT_EQ(readFile(logPath()),
            "00001 C:\\OLD\\LINE.ZIP\r\n"
            "00007 C:\\FILES\\UTIL\\TOOL.ZIP\r\n"
            "12345 C:\\LOCAL\\COPY.ZIP\r\n"
            "123456 C:\\BIG\\AREA.ZIP\r\n");

  // A second run appends behind the first.
  s.matches.clear();
  addMatch(s, "/srv/files/", "next.zip").area = 3;
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  EXPECT_EQ(readFile(logPath()),
            "00001 C:\\OLD\\LINE.ZIP\r\n"
            "00007 C:\\FILES\\UTIL\\TOOL.ZIP\r\n"
            "12345 C:\\LOCAL\\COPY.ZIP\r\n"
            "123456 C:\\BIG\\AREA.ZIP\r\n"
            "00003 /srv/files/next.zip\r\n");
}

TEST_F(DownloadLogTest, OffOrNothingToLog) {
  s.settings.updateCounters = false;
  addMatch(s, "C:\\FILES\\", "A.ZIP").area = 1;
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  EXPECT_EQ(env.console, "");
  EXPECT_FALSE(fileExists(logPath()));

  // On, but nothing logged: the file is created empty.
  s.settings.updateCounters = true;
  s.matches[0].overLimit = true;
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  EXPECT_EQ(env.console, "Updating download log...\n");
  EXPECT_TRUE(fileExists(logPath()));
  EXPECT_EQ(readFile(logPath()), "");

  // A BBS directory that does not exist: nothing written, the run goes on.
  s.settings.bbsDir = dir.path() + "/NOBBS/";
  s.matches[0].overLimit = false;
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  EXPECT_FALSE(fileExists(dir / "NOBBS/DOWNLOAD.LOG"));
}

// The lines are appended whole or not at all, and never continue a line
// that was cut short; lines that are not written are warned of, on the
// console and in the activity log. The run goes on either way.
TEST_F(DownloadLogTest, LinesArriveWholeOrNotAtAll) {
  const std::string old = "00001 C:\\OLD\\LINE.ZIP\r\n";
  const std::string mine = "00007 C:\\FILES\\TOOL.ZIP\r\n";
  const std::string warning = "Warning: can't write to download log " + logPath() +
                              "; the files of this run are not in it\n";
  auto log = [](std::string_view path) { return path.ends_with("DOWNLOAD.LOG"); };
  struct Case {
    const char* what;
    std::string before;
    FileFaults faults;
    std::string after;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"the disk is full", old, {.appliesTo = log, .spaceLeft = 0}, old, true},
      {"the disk fills in the middle", old, {.appliesTo = log, .spaceLeft = 10}, old, true},
      {"a write fails", old, {.appliesTo = log, .writesFailAfter = 0}, old, true},
      {"a line cut short before", "00001 C:\\OLD\\LI", {}, "00001 C:\\OLD\\LI\r\n" + mine, false},
      {"a line end cut in two",
       "00001 C:\\OLD\\LINE.ZIP\r",
       {},
       "00001 C:\\OLD\\LINE.ZIP\r\r\n" + mine,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(logPath(), c.before);
    s.matches.clear();
    s.activityLog = {};
    s.activityLog.open = true;
    env.console.clear();
    addMatch(s, "C:\\FILES\\", "TOOL.ZIP").area = 7;
    env.faults = c.faults;
    updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches,
                      s.activityLog);  // it has no fatal error: a fault only warns
    EXPECT_EQ(readFile(logPath()), c.after);
    EXPECT_EQ(env.console, "Updating download log...\n" + (c.warned ? warning : ""));
    EXPECT_EQ(s.activityLog.lines, c.warned ? warning : "");
  }
}

// A user who can only read the log holds it as a lock of its own (a
// read-only descriptor takes one as well): the run neither waits nor leaves
// the log unchanged.
TEST_F(DownloadLogTest, ReaderHoldingTheLogStallsNothing) {
  writeFile(logPath(), "00001 FIRST\r\n");
  addMatch(s, "C:\\F\\", "A.ZIP").area = 1;
  const int reader = ::open(logPath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  ::close(reader);
  EXPECT_EQ(env.sleptMilliseconds, 0);
  EXPECT_EQ(readFile(logPath()), "00001 FIRST\r\n00001 C:\\F\\A.ZIP\r\n");
}

TEST_F(DownloadLogTest, WaitsWhileAnotherRunHoldsIt) {
  writeFile(logPath(), "00001 FIRST\r\n");
  addMatch(s, "C:\\F\\", "A.ZIP").area = 1;

  // Released after the third wait: the lines are written.
  HeldFile held(lockPath());
  env.onSleep = [&] {
    if (env.millisecondSleeps == 3) held.release();
  };
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  EXPECT_EQ(env.millisecondSleeps, 3);
  EXPECT_EQ(readFile(logPath()), "00001 FIRST\r\n00001 C:\\F\\A.ZIP\r\n");

  // Never released: the run gives up after about ten seconds, the file
  // untouched, and says so.
  HeldFile forever(lockPath());
  env.onSleep = nullptr;
  env.sleptMilliseconds = 0;
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  EXPECT_GE(env.sleptMilliseconds, 9000);
  EXPECT_LE(env.sleptMilliseconds, 11000);
  EXPECT_EQ(readFile(logPath()), "00001 FIRST\r\n00001 C:\\F\\A.ZIP\r\n");
  EXPECT_NE(env.console.find("Warning: can't write to download log"), std::string::npos);
}

// Files whose end cannot be found: every seek fails.
class NoSeekEnv : public TestEnv {
 public:
  class NoSeekFile : public host::File {
   public:
    explicit NoSeekFile(std::unique_ptr<host::File> f) : f_(std::move(f)) {}
    long read(void* b, size_t n) override { return f_->read(b, n); }
    bool write(const void* d, size_t n) override { return f_->write(d, n); }
    bool seek(int64_t, host::Whence) override { return false; }
    bool truncate(int64_t l) override { return f_->truncate(l); }
    bool flush() override { return f_->flush(); }

   private:
    std::unique_ptr<host::File> f_;
  };
  std::unique_ptr<host::File> open(std::string_view path, host::Access access, host::Share share,
                                   host::Mode mode, host::OpenStatus* status) override {
    auto f = TestEnv::open(path, access, share, mode, status);
    if (f) return std::make_unique<NoSeekFile>(std::move(f));
    return f;
  }
};

TEST(DownloadLog, NeverWrittenOverItsBeginning) {
  TempDir dir;
  NoSeekEnv env;
  Session s(env);
  allocate(s);
  s.programDir = dir / "";
  s.settings.updateCounters = true;
  s.settings.bbsDir = dir.path() + "/";
  writeFile(dir / "DOWNLOAD.LOG", "00001 C:\\OLD\\LINE.ZIP\r\n");
  addMatch(s, "C:\\F\\", "A.ZIP").area = 1;
  updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
  EXPECT_EQ(readFile(dir / "DOWNLOAD.LOG"), "00001 C:\\OLD\\LINE.ZIP\r\n");
}

}  // namespace
}  // namespace trq::test
