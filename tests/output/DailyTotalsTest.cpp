// The daily totals in TRQTODAY.DAT: held from their load to their save,
// failing closed, and the charges of dead runs completed once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "RequestSupport.h"
#include "SessionPhases.h"
#include "TestSession.h"
#include "TestSupport.h"
#include "host/FileOps.h"
#include "output/ActivityLog.h"
#include "output/DailyTotals.h"
#include "output/RunRecord.h"
#include "resolve/Limits.h"

namespace trq {
namespace {

using test::dailyHeader;
using test::dailyRecord;
using test::fileExists;
using test::Offer;
using test::readFile;
using test::TestSession;
using test::writeFile;

// A record of TRQTODAY.DAT for the address.
std::string record(NetAddress a, unsigned files, uint32_t bytes) {
  return dailyRecord(a.zone, a.net, a.node, a.point, files, bytes);
}

const NetAddress kCaller{2, 280, 1, 0};
const NetAddress kOther{2, 280, 1, 7};  // the same node, another point
const NetAddress kThird{1, 100, 200, 0};
const host::LocalTime kJan5{5, 0, 2024, 12, 0, 0};
const host::LocalTime kJan6{6, 0, 2024, 0, 0, 1};

class DailyTest : public ::testing::Test {
 protected:
  DailyTest() { t_.s.settings.avoidMulti = true; }
  std::string path() { return t_.dir / "TRQTODAY.DAT"; }
  // One run's DailyTotals and Limits phases and the save, for a caller that receives the offers.
  void run(NetAddress caller, const host::LocalTime& day, const std::vector<Offer>& offers) {
    Session& s = t_.s;
    s.caller.address = caller;
    s.sessionTime = day;
    s.matches.clear();
    for (const Offer& o : offers) {
      MatchEntry* m = s.matches.add();
      m->size = o.size;
      m->isFree = o.isFree;
      m->badPassword = o.badPassword;
    }
    test::loadDailyTotals(s);
    applyLimits(s.settings, s.caller, s.matches, s.totals, s.observer);
    s.outcome = computeOutcome(s.requests, s.matches);
    test::saveDailyTotals(s);
    EXPECT_FALSE(s.totals.daily.file);
  }
  std::string lockPath() { return t_.dir / "TRQTODAY.LCK"; }
  // The totals held as another run holds them, by their lock; null when they
  // cannot be.
  std::unique_ptr<host::File> hold() {
    return host::openOrCreate(host::systemEnv(), lockPath(), host::Mode::Binary,
                              {.share = host::Share::DenyWrite, .opener = host::Opener::ThisUser})
        .file;
  }
  // True when another run could take the totals now.
  bool available() { return hold() != nullptr; }
  TestSession t_;
};

TEST_F(DailyTest, TotalsAcrossRunsAndDays) {
  run(kCaller, kJan5, {{1000}, {.size = 500, .isFree = true}});
  EXPECT_EQ(readFile(path()), dailyHeader(5, 0, 2024, 1) + record(kCaller, 1, 1000));
  EXPECT_TRUE(available());

  // A refused password counts as well.
  run(kOther, kJan5, {{2000}, {.size = 3000, .badPassword = true}});
  EXPECT_EQ(readFile(path()),
            dailyHeader(5, 0, 2024, 2) + record(kCaller, 1, 1000) + record(kOther, 2, 5000));

  t_.s.settings.maxFiles[0] = 2;
  run(kCaller, kJan5, {{100}, {200}, {300}});
  EXPECT_EQ(t_.s.totals.todayFiles, 1);
  EXPECT_EQ(t_.s.totals.todayBytes, 1000);
  EXPECT_FALSE(t_.s.matches[0].overLimit);
  EXPECT_TRUE(t_.s.matches[1].overLimit);
  EXPECT_TRUE(t_.s.matches[2].overLimit);
  EXPECT_EQ(readFile(path()),
            dailyHeader(5, 0, 2024, 2) + record(kCaller, 2, 1100) + record(kOther, 2, 5000));

  // Nothing more: every file that is not free is over the limit now.
  run(kCaller, kJan5, {{1}});
  EXPECT_TRUE(t_.s.matches[0].overLimit);
  EXPECT_EQ(readFile(path()),
            dailyHeader(5, 0, 2024, 2) + record(kCaller, 2, 1100) + record(kOther, 2, 5000));

  // A new day replaces the file; a run that sends nothing still has its record.
  t_.s.settings.maxFiles[0] = 0;
  run(kThird, kJan6, {});
  EXPECT_EQ(t_.s.totals.todayFiles, 0);
  EXPECT_EQ(readFile(path()), dailyHeader(6, 0, 2024, 1) + record(kThird, 0, 0));
  run(kCaller, kJan6, {{7}});
  EXPECT_EQ(t_.s.totals.todayFiles, 0);
  EXPECT_EQ(readFile(path()),
            dailyHeader(6, 0, 2024, 2) + record(kThird, 0, 0) + record(kCaller, 1, 7));
}

TEST_F(DailyTest, AvoidMultiOffNeitherReadsNorWrites) {
  const std::string today = dailyHeader(5, 0, 2024, 1) + record(kCaller, 3, 3000);
  writeFile(path(), today);
  t_.s.settings.avoidMulti = false;
  run(kCaller, kJan5, {{10}});
  EXPECT_EQ(t_.s.totals.todayFiles, 0);
  EXPECT_EQ(t_.s.totals.todayBytes, 0);
  EXPECT_EQ(readFile(path()), today);

  std::remove(path().c_str());
  run(kCaller, kJan5, {{10}});
  EXPECT_FALSE(fileExists(path()));
}

struct DailyFileCase {
  const char* what;
  std::string before;
  int32_t todayFiles;
  int32_t todayBytes;
  std::string after;  // the caller received one file of 1,000 bytes
};

TEST_F(DailyTest, ShortOrForeignFilesUseOnlyWholeRecordsOfToday) {
  const std::string mine = record(kCaller, 1, 1000);
  const std::vector<DailyFileCase> cases = {
      {"empty file", "", 0, 0, dailyHeader(5, 0, 2024, 1) + mine},
      {"short header", dailyHeader(5, 0, 2024, 1).substr(0, 7), 0, 0,
       dailyHeader(5, 0, 2024, 1) + mine},
      {"month counted from 0: February is another day",
       dailyHeader(5, 1, 2024, 1) + record(kCaller, 4, 4000), 0, 0,
       dailyHeader(5, 0, 2024, 1) + mine},
      {"another year", dailyHeader(5, 0, 2023, 1) + record(kCaller, 4, 4000), 0, 0,
       dailyHeader(5, 0, 2024, 1) + mine},
      {"another day of the month", dailyHeader(6, 0, 2024, 1) + record(kCaller, 4, 4000), 0, 0,
       dailyHeader(5, 0, 2024, 1) + mine},
      {"today's record", dailyHeader(5, 0, 2024, 1) + record(kCaller, 4, 4000), 4, 4000,
       dailyHeader(5, 0, 2024, 1) + record(kCaller, 5, 5000)},
      {"count beyond the records present",
       dailyHeader(5, 0, 2024, 3) + record(kOther, 1, 10) + record(kCaller, 2, 2000).substr(0, 7),
       0, 0, dailyHeader(5, 0, 2024, 2) + record(kOther, 1, 10) + mine},
      {"record behind count is not read",
       dailyHeader(5, 0, 2024, 1) + record(kOther, 1, 10) + record(kCaller, 9, 9000), 0, 0,
       dailyHeader(5, 0, 2024, 2) + record(kOther, 1, 10) + mine},
      {"bytes behind the last record are cut",
       dailyHeader(5, 0, 2024, 1) + record(kCaller, 4, 4000) + "garbage", 4, 4000,
       dailyHeader(5, 0, 2024, 1) + record(kCaller, 5, 5000)},
      {"first of two records for the caller",
       dailyHeader(5, 0, 2024, 2) + record(kCaller, 1, 1) + record(kCaller, 2, 2), 1, 1,
       dailyHeader(5, 0, 2024, 2) + record(kCaller, 2, 1001) + record(kCaller, 2, 2)},
      {"files wrap at 16 bits, bytes at 32",
       dailyHeader(5, 0, 2024, 1) + record(kCaller, 65535, 0xFFFFFF00u), 65535, -256,
       dailyHeader(5, 0, 2024, 1) + record(kCaller, 0, 744)},
      {"garbage header of today with a huge count",
       dailyHeader(5, 0, 2024, 65535) + std::string(30, '\xA5'), 0, 0,
       dailyHeader(5, 0, 2024, 3) + std::string(28, '\xA5') + mine},
      {"garbage", std::string("\xff\x13\x00\x7f garbage bytes", 18), 0, 0,
       dailyHeader(5, 0, 2024, 1) + mine},
  };
  for (const DailyFileCase& c : cases) {
    writeFile(path(), c.before);
    run(kCaller, kJan5, {{1000}});
    EXPECT_EQ(t_.s.totals.todayFiles, c.todayFiles) << c.what;
    EXPECT_EQ(t_.s.totals.todayBytes, c.todayBytes) << c.what;
    EXPECT_EQ(readFile(path()), c.after) << c.what;
  }
}

// The look of a tool that changes nothing: the same records, the file
// neither held nor created, also while a run holds it.
TEST_F(DailyTest, ReadWithoutAHoldTakesTheSameTotals) {
  Session& s = t_.s;
  s.caller.address = kCaller;
  s.sessionTime = kJan5;
  readDailyTotals(s.env, s.settings, s.programDir, s.caller, s.sessionTime, s.totals);
  EXPECT_EQ(s.totals.todayFiles, 0);
  EXPECT_FALSE(fileExists(path()));

  const std::string today =
      dailyHeader(5, 0, 2024, 2) + record(kOther, 1, 10) + record(kCaller, 4, 4000);
  writeFile(path(), today);
  auto otherRun = hold();
  ASSERT_TRUE(otherRun);
  readDailyTotals(s.env, s.settings, s.programDir, s.caller, s.sessionTime, s.totals);
  EXPECT_EQ(s.totals.todayFiles, 4);
  EXPECT_EQ(s.totals.todayBytes, 4000);
  EXPECT_FALSE(s.totals.daily.file);
  otherRun.reset();
  EXPECT_TRUE(available());
  s.sessionTime = kJan6;  // another day's file counts nothing
  readDailyTotals(s.env, s.settings, s.programDir, s.caller, s.sessionTime, s.totals);
  EXPECT_EQ(s.totals.todayFiles, 0);
  EXPECT_EQ(readFile(path()), today);
}

TEST_F(DailyTest, MissingFileIsCreatedAndHeldFromTheLoad) {
  Session& s = t_.s;
  s.caller.address = kCaller;
  s.sessionTime = kJan5;
  test::loadDailyTotals(s);
  EXPECT_TRUE(fileExists(path()));
  EXPECT_FALSE(available());  // no other run can come in between
  s.matches.add()->size = 10;
  applyLimits(s.settings, s.caller, s.matches, s.totals, s.observer);
  test::saveDailyTotals(s);
  EXPECT_TRUE(available());
  EXPECT_EQ(readFile(path()), dailyHeader(5, 0, 2024, 1) + record(kCaller, 1, 10));
}

// The run that creates the lock file takes the lock a moment after it is
// made; a run that takes it in that moment, adds its record and ends keeps
// its record.
TEST_F(DailyTest, RecordAddedBetweenTheCreationAndTheLockIsKept) {
  TestSession other;
  other.s.programDir = t_.s.programDir;
  other.s.settings.avoidMulti = true;
  int between = 0;
  t_.env.afterCreate = [&](std::string_view created) {
    if (!created.ends_with("TRQTODAY.LCK")) return;
    ++between;
    Session& o = other.s;
    o.caller.address = kThird;
    o.sessionTime = kJan5;
    test::loadDailyTotals(o);
    o.matches.add()->size = 300;
    applyLimits(o.settings, o.caller, o.matches, o.totals, o.observer);
    test::saveDailyTotals(o);
  };
  run(kCaller, kJan5, {{1000}});
  EXPECT_EQ(between, 1);
  EXPECT_EQ(readFile(path()),
            dailyHeader(5, 0, 2024, 2) + record(kThird, 1, 300) + record(kCaller, 1, 1000));
}

TEST_F(DailyTest, TodaysFileIsHeldFromLoadToSave) {
  writeFile(path(), dailyHeader(5, 0, 2024, 1) + record(kOther, 1, 1));
  t_.s.caller.address = kCaller;
  t_.s.sessionTime = kJan5;
  test::loadDailyTotals(t_.s);
  EXPECT_FALSE(available());
  test::saveDailyTotals(t_.s);
  EXPECT_TRUE(available());
  EXPECT_EQ(readFile(path()),
            dailyHeader(5, 0, 2024, 2) + record(kOther, 1, 1) + record(kCaller, 0, 0));
}

TEST_F(DailyTest, LoadWaitsForAnotherRunThatHoldsTheFile) {
  writeFile(path(), dailyHeader(5, 0, 2024, 1) + record(kCaller, 2, 5000));
  std::unique_ptr<host::File> other = hold();
  ASSERT_TRUE(other);
  int sleeps = 0;
  t_.env.onSleep = [&] {
    if (++sleeps == 3) other.reset();
  };
  run(kCaller, kJan5, {{1000}});
  EXPECT_EQ(t_.s.totals.todayFiles, 2);
  EXPECT_EQ(t_.s.totals.todayBytes, 5000);
  EXPECT_EQ(t_.env.sleptMilliseconds, 300);
  EXPECT_EQ(readFile(path()), dailyHeader(5, 0, 2024, 1) + record(kCaller, 3, 6000));
}

// Totals that another run holds for longer than the wait, or whose lock
// file is not the mailer's user's alone: the run fails closed. It sends the
// free files only, says so, and stores nothing.
TEST_F(DailyTest, TotalsThatCannotBeHadFailClosed) {
  const std::string theirs = dailyHeader(5, 0, 2024, 1) + record(kCaller, 2, 5000);
  const std::string warning =
      "Warning: can't get the daily totals " + path() + " in time; only free files are sent\n";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    long waited;  // milliseconds, at least
  };
  std::unique_ptr<host::File> other;
  const std::vector<Case> cases = {
      {"another run holds them all the time", [&] { other = hold(); }, 9000},
      {"a lock file that others may open",
       [&] {
         writeFile(lockPath(), "");
         ::chmod(lockPath().c_str(), 0644);
       },
       0},
      {"a lock file that is a link", [&] { ::symlink(path().c_str(), lockPath().c_str()); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path(), theirs);
    ::unlink(lockPath().c_str());
    c.prepare();
    t_.env.console.clear();
    t_.env.sleptMilliseconds = 0;
    t_.s.activityLog.open = true;
    t_.s.activityLog.lines.clear();
    run(kCaller, kJan5, {{1000}, {.size = 500, .isFree = true}});
    EXPECT_GE(t_.env.sleptMilliseconds, c.waited);
    EXPECT_LE(t_.env.sleptMilliseconds, 11000);
    EXPECT_TRUE(t_.s.matches[0].overLimit);
    EXPECT_FALSE(t_.s.matches[1].overLimit);
    EXPECT_EQ(t_.s.totals.sendCount, 1);
    EXPECT_EQ(t_.env.console, warning);
    EXPECT_EQ(t_.s.activityLog.lines, warning);
    other.reset();
    EXPECT_EQ(readFile(path()), theirs);
  }
}

// A user who can only read the totals holds them as a lock of its own (a
// read-only descriptor takes one as well): the run neither waits nor counts
// as if the caller had nothing today.
TEST_F(DailyTest, ReaderHoldingTheTotalsStallsNothing) {
  writeFile(path(), dailyHeader(5, 0, 2024, 1) + record(kCaller, 2, 5000));
  t_.s.settings.maxFiles[0] = 2;
  const int reader = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
  run(kCaller, kJan5, {{1000}, {2000}});
  ::close(reader);
  EXPECT_EQ(t_.env.sleptMilliseconds, 0);
  EXPECT_EQ(t_.s.totals.todayFiles, 2);
  EXPECT_TRUE(t_.s.matches[0].overLimit);
  EXPECT_TRUE(t_.s.matches[1].overLimit);
  EXPECT_EQ(t_.env.console, "");
  // The lock that keeps runs apart is the mailer's user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(lockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A run that put its response list in place and was killed (or could not
// write the totals) before it stored its charge: the next run that holds
// the totals stores it, once, from the run's record, and only when the
// caller's record is still as the run found it.
TEST_F(DailyTest, ChargesOfDeadRunsAreCompletedOnce) {
  const std::string d = t_.dir.path();
  const std::string theirs = record(kOther, 1, 10);
  const std::string charge = "CHARGE 5 0 2024 2:280/1.0 2 5000 3 6000\n";
  struct Case {
    const char* what;
    std::string record;  // "\n" for CR LF
    std::string before;  // the caller's record in the file; empty: none
    std::string after;
    bool completed;  // the record notes the charge stored
  };
  const std::string sent = "SENT\n";
  const std::vector<Case> cases = {
      {"as the run found it: stored", "RUN 7\n" + charge + sent, record(kCaller, 2, 5000),
       record(kCaller, 3, 6000), true},
      {"stored already", "RUN 7\n" + charge + sent, record(kCaller, 3, 6000),
       record(kCaller, 3, 6000), true},
      {"changed otherwise: left", "RUN 7\n" + charge + sent, record(kCaller, 7, 7000),
       record(kCaller, 7, 7000), true},
      {"no record of the caller yet", "RUN 7\nCHARGE 5 0 2024 2:280/1.0 0 0 1 100\n" + sent, "",
       record(kCaller, 1, 100), true},
      {"its list never got into place", "RUN 7\n" + charge + "SENT " + d + "/LIST.tmp\n",
       record(kCaller, 2, 5000), record(kCaller, 2, 5000), false},
      {"killed before its list", "RUN 7\n" + charge, record(kCaller, 2, 5000),
       record(kCaller, 2, 5000), false},
      {"another day's charge", "RUN 7\nCHARGE 4 0 2024 2:280/1.0 2 5000 3 6000\n" + sent,
       record(kCaller, 2, 5000), record(kCaller, 2, 5000), true},
      {"completed before", "RUN 7\n" + charge + sent + "CHARGED\n", record(kCaller, 2, 5000),
       record(kCaller, 2, 5000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned count = c.before.empty() ? 1 : 2;
    writeFile(path(), dailyHeader(5, 0, 2024, count) + theirs + c.before);
    writeFile(d + "/LIST.tmp", "+C:/A/A.ZIP\r\n");
    std::string crlf;
    for (char ch : c.record) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    writeFile(d + "/TRQ7.RUN", crlf);
    ::chmod((d + "/TRQ7.RUN").c_str(), 0600);
    run(kThird, kJan5, {{10}});
    EXPECT_EQ(readFile(path()), dailyHeader(5, 0, 2024, c.after.empty() ? 2 : 3) + theirs +
                                    c.after + record(kThird, 1, 10));
    EXPECT_EQ(readFile(d + "/TRQ7.RUN").ends_with("CHARGED\r\n"), c.completed);
    ::unlink((d + "/TRQ7.RUN").c_str());
  }

  // A run that cannot write its charge leaves it in its record, and the next
  // run stores it.
  writeFile(path(), dailyHeader(5, 0, 2024, 1) + record(kCaller, 2, 5000));
  Session& s = t_.s;
  s.caller.address = kCaller;
  s.sessionTime = kJan5;
  s.matches.clear();
  s.matches.add()->size = 1000;
  s.caller.responseListPath = d + "/OUT.RSP";
  t_.env.faults = {.appliesTo = [](std::string_view p) { return p.ends_with("TRQTODAY.DAT"); },
                   .writesFailAfter = 0};
  test::loadDailyTotals(s);
  applyLimits(s.settings, s.caller, s.matches, s.totals, s.observer);
  test::recordDailyCharge(s);
  test::recordListPublished(s, "");
  test::listPublished(s);
  test::saveDailyTotals(s);
  test::closeRunRecord(s);
  t_.env.faults = {};
  EXPECT_EQ(readFile(path()), dailyHeader(5, 0, 2024, 1) + record(kCaller, 2, 5000));
  const std::string left = d + "/TRQ" + std::to_string(::getpid()) + ".RUN";
  EXPECT_TRUE(fileExists(left));
  TestSession next;
  next.s.programDir = s.programDir;
  next.s.settings.avoidMulti = true;
  next.s.caller.address = kThird;
  next.s.sessionTime = kJan5;
  next.s.runRecord.path = "TRQ0.RUN";  // another process's run: the record is not its own
  test::loadDailyTotals(next.s);
  test::saveDailyTotals(next.s);
  EXPECT_EQ(readFile(path()),
            dailyHeader(5, 0, 2024, 2) + record(kCaller, 3, 6000) + record(kThird, 0, 0));
  ::unlink(left.c_str());
}

TEST_F(DailyTest, FileThatCannotBeCreatedStoresNothing) {
  t_.s.programDir = t_.dir / "missing/";
  run(kCaller, kJan5, {{1000}});
  EXPECT_EQ(t_.s.totals.sendCount, 1);
  EXPECT_FALSE(fileExists(t_.dir / "missing"));
  EXPECT_EQ(t_.env.console, "");
}

}  // namespace
}  // namespace trq
