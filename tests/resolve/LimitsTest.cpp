// The caller's class, the limits, the outcome flags and the daily totals in
// TRQTODAY.DAT.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RequestSupport.h"
#include "TestSession.h"
#include "TestSupport.h"
#include "resolve/Limits.h"

namespace trq {
namespace {

using test::dailyHeader;
using test::dailyRecord;
using test::fileExists;
using test::readFile;
using test::TestSession;
using test::writeFile;

// ---- TRASHCAN list ----

struct TrashcanCase {
  const char* list;
  NetAddress caller;
  const char* name;
  bool listed;
};

TEST(CheckTrashcan, MatchesAddressesAndNames) {
  const std::vector<TrashcanCase> cases = {
      {"2:280/1\n", {2, 280, 1, 0}, "Joe", true},
      {"2:280/1\n", {2, 280, 1, 3}, "Joe", false},  // no point number: point 0 only
      {"2:280/1.3\n", {2, 280, 1, 3}, "Joe", true},
      {"2:280\n", {2, 280, 0, 0}, "Joe", true},  // missing numbers count as 0
      {"2:280/1.3 trailing\n", {2, 280, 1, 3}, "Joe", true},
      {"1:1/1\n2:280/2\n", {2, 280, 2, 0}, "Joe", true},
      {"john doe\r\n", {2, 280, 1, 0}, "John Doe", true},
      {"John Doe \n", {2, 280, 1, 0}, "John Doe", false},   // the whole line is compared
      {"1st Sysop\n", {2, 280, 1, 0}, "1st Sysop", false},  // a digit makes it an address
      {"\n", {2, 280, 1, 0}, "Sysop", false},
      {"\n", {2, 280, 1, 0}, "", true},                 // an empty line matches only an empty name
      {"John Doe", {2, 280, 1, 0}, "John Doe", false},  // a last line without line feed
      {"", {0, 0, 0, 0}, "", false},
  };
  for (const TrashcanCase& c : cases) {
    TestSession t;
    writeFile(t.dir / "TRASH.LST", c.list);
    t.s.settings.trashcanPath = t.dir / "TRASH.LST";
    t.s.callerAddress = c.caller;
    t.s.callerName = c.name;
    t.s.callerClass = CallerClass::Secure;
    checkTrashcan(t.s);
    EXPECT_EQ(t.s.callerListed, c.listed) << c.list << " / " << c.name;
    EXPECT_EQ(t.s.callerClass, c.listed ? CallerClass::Listed : CallerClass::Secure) << c.list;
  }
}

TEST(CheckTrashcan, ListedCallerIsLoggedAndMissingListIsNothing) {
  TestSession t;
  std::string log = t.dir / "TRQ.LOG";
  t.s.activityLog = t.env.open(log, host::Access::Create, host::Share::DenyWrite, host::Mode::Text);
  ASSERT_TRUE(t.s.activityLog);
  t.s.callerAddress = {2, 280, 1, 0};
  t.s.settings.trashcanPath = t.dir / "NONE.LST";
  checkTrashcan(t.s);
  EXPECT_FALSE(t.s.callerListed);
  t.s.settings.trashcanPath = "";
  checkTrashcan(t.s);
  EXPECT_FALSE(t.s.callerListed);

  writeFile(t.dir / "TRASH.LST", "Somebody\n2:280/1\nSysop\n");
  t.s.settings.trashcanPath = t.dir / "TRASH.LST";
  checkTrashcan(t.s);
  EXPECT_TRUE(t.s.callerListed);
  EXPECT_EQ(t.s.callerClass, CallerClass::Listed);
  t.s.activityLog.reset();
  EXPECT_EQ(readFile(log), "System found in " + (t.dir / "TRASH.LST") + "\r\n");
  EXPECT_EQ(t.env.console, "");
}

// ---- limits ----

struct Offer {
  int32_t size;
  bool isFree = false;
  bool badPassword = false;
};

struct LimitCase {
  const char* what;
  CallerClass callerClass;
  int32_t maxFiles;
  int32_t maxKB;
  int32_t todayFiles;
  int32_t todayBytes;
  std::vector<Offer> offers;
  std::vector<bool> overLimit;
  int32_t sendCount, sendBytes, freeCount, freeBytes;
};

TEST(ApplyLimits, Examples) {
  const int32_t KB = 1024;
  const std::vector<LimitCase> cases = {
      {"103,423 bytes under 100 KB",
       CallerClass::Unsecure,
       0,
       100,
       0,
       0,
       {{103423}},
       {false},
       1,
       103423,
       0,
       0},
      {"103,424 bytes under 100 KB",
       CallerClass::Unsecure,
       0,
       100,
       0,
       0,
       {{103424}},
       {true},
       0,
       0,
       0,
       0},
      {"90, 50, 5 KB under 100 KB",
       CallerClass::Secure,
       0,
       100,
       0,
       0,
       {{90 * KB}, {50 * KB}, {5 * KB}},
       {false, true, false},
       2,
       95 * KB,
       0,
       0},
      {"maxFiles 3, todayFiles 2",
       CallerClass::Unsecure,
       3,
       0,
       2,
       0,
       {{10}, {20}, {30}, {40}},
       {false, true, true, true},
       1,
       10,
       0,
       0},
      {"today's bytes count",
       CallerClass::Unsecure,
       0,
       100,
       0,
       100 * KB,
       {{1024}, {1023}},
       {true, false},
       1,
       1023,
       0,
       0},
      {"files test before size test",
       CallerClass::Unsecure,
       1,
       1,
       0,
       0,
       {{2 * KB}, {500}, {600}},
       {true, false, true},
       1,
       500,
       0,
       0},
      {"listed caller gets free files only",
       CallerClass::Listed,
       -1,
       -1,
       0,
       0,
       {{10, true}, {20}, {30, true}},
       {false, true, false},
       2,
       40,
       2,
       40},
      {"free files count against no limit",
       CallerClass::Unsecure,
       1,
       1,
       0,
       0,
       {{5 * KB, true}, {1000}, {1000, true}, {10}},
       {false, false, false, true},
       3,
       5 * KB + 2000,
       2,
       5 * KB + 1000},
      {"refused password is tested and counted",
       CallerClass::Unsecure,
       1,
       0,
       0,
       0,
       {{10, false, true}, {20}},
       {false, true},
       1,
       10,
       0,
       0},
      {"negative maxKB never limits",
       CallerClass::Unsecure,
       0,
       -1,
       0,
       0,
       {{2000000000}, {100000000}},
       {false, false},
       2,
       2100000000,
       0,
       0},
      {"the byte sum is unsigned: a negative today total is huge",
       CallerClass::Unsecure,
       0,
       100,
       0,
       -2048,
       {{1024}},
       {true},
       0,
       0,
       0,
       0},
      {"the byte sum wraps at 32 bits",
       CallerClass::Unsecure,
       0,
       100,
       0,
       -1024,
       {{2048}},
       {false},
       1,
       2048,
       0,
       0},
      {"negative maxFiles refuses every file that is not free",
       CallerClass::Secure,
       -1,
       0,
       0,
       0,
       {{1}, {2, true}},
       {true, false},
       1,
       2,
       1,
       2},
      {"no limits",
       CallerClass::Unsecure,
       0,
       0,
       500,
       500000000,
       {{1}, {2}},
       {false, false},
       2,
       3,
       0,
       0},
  };
  for (const LimitCase& c : cases) {
    TestSession t;
    Session& s = t.s;
    s.callerClass = c.callerClass;
    s.settings.maxFiles[size_t(c.callerClass)] = c.maxFiles;
    s.settings.maxKB[size_t(c.callerClass)] = c.maxKB;
    s.todayFiles = c.todayFiles;
    s.todayBytes = c.todayBytes;
    s.sendCount = 99;  // left from nowhere: the totals start at 0
    for (const Offer& o : c.offers) {
      MatchEntry* m = s.matches.add();
      m->size = o.size;
      m->isFree = o.isFree;
      m->badPassword = o.badPassword;
      m->overLimit = true;
    }
    applyLimits(s);
    for (size_t i = 0; i < c.offers.size(); ++i)
      EXPECT_EQ(s.matches[i].overLimit, c.overLimit[i]) << c.what << ", match " << i;
    EXPECT_EQ(s.sendCount, c.sendCount) << c.what;
    EXPECT_EQ(s.sendBytes, c.sendBytes) << c.what;
    EXPECT_EQ(s.freeCount, c.freeCount) << c.what;
    EXPECT_EQ(s.freeBytes, c.freeBytes) << c.what;
  }
}

struct OutcomeCase {
  const char* what;
  std::vector<bool> found;
  std::vector<std::pair<bool, bool>> matches;  // overLimit, badPassword
  bool notFound, overLimit, badPassword, sent, allGood;
};

TEST(ComputeOutcome, Flags) {
  const std::vector<OutcomeCase> cases = {
      {"nothing", {}, {}, false, false, false, false, true},
      {"all sent", {true, true}, {{false, false}}, false, false, false, true, true},
      {"one not found", {true, false}, {{false, false}}, true, false, false, true, false},
      {"over limit and bad password", {true}, {{true, true}}, false, true, false, false, false},
      {"bad password", {true}, {{false, true}, {false, false}}, false, false, true, true, false},
      {"over limit", {true}, {{true, false}}, false, true, false, false, false},
  };
  for (const OutcomeCase& c : cases) {
    TestSession t;
    for (bool f : c.found) t.s.requests.add()->found = f;
    for (auto [over, bad] : c.matches) {
      MatchEntry* m = t.s.matches.add();
      m->overLimit = over;
      m->badPassword = bad;
    }
    t.s.allGood = !c.allGood;
    computeOutcome(t.s);
    EXPECT_EQ(t.s.anyNotFound, c.notFound) << c.what;
    EXPECT_EQ(t.s.anyOverLimit, c.overLimit) << c.what;
    EXPECT_EQ(t.s.anyBadPassword, c.badPassword) << c.what;
    EXPECT_EQ(t.s.anySent, c.sent) << c.what;
    EXPECT_EQ(t.s.allGood, c.allGood) << c.what;
  }
}

// ---- daily totals ----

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
  // One run's phase 14 and the save, for a caller that receives the offers.
  void run(NetAddress caller, const host::LocalTime& day, const std::vector<Offer>& offers) {
    Session& s = t_.s;
    s.callerAddress = caller;
    s.sessionTime = day;
    s.matches.clear();
    for (const Offer& o : offers) {
      MatchEntry* m = s.matches.add();
      m->size = o.size;
      m->isFree = o.isFree;
      m->badPassword = o.badPassword;
    }
    loadDailyTotals(s);
    applyLimits(s);
    computeOutcome(s);
    saveDailyTotals(s);
    EXPECT_FALSE(s.daily.file);
  }
  // The file taken deny-write, as another run takes it; null when it cannot be.
  std::unique_ptr<host::File> hold() {
    return host::systemEnv().open(path(), host::Access::ReadWrite, host::Share::DenyWrite,
                                  host::Mode::Binary);
  }
  // True when another run could take the file deny-write now.
  bool available() { return hold() != nullptr; }
  TestSession t_;
};

TEST_F(DailyTest, TotalsAcrossRunsAndDays) {
  run(kCaller, kJan5, {{1000}, {500, true}});
  EXPECT_EQ(readFile(path()), dailyHeader(5, 0, 2024, 1) + record(kCaller, 1, 1000));
  EXPECT_TRUE(available());

  run(kOther, kJan5, {{2000}, {3000, false, true}});  // a refused password counts as well
  EXPECT_EQ(readFile(path()),
            dailyHeader(5, 0, 2024, 2) + record(kCaller, 1, 1000) + record(kOther, 2, 5000));

  t_.s.settings.maxFiles[0] = 2;
  run(kCaller, kJan5, {{100}, {200}, {300}});
  EXPECT_EQ(t_.s.todayFiles, 1);
  EXPECT_EQ(t_.s.todayBytes, 1000);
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
  EXPECT_EQ(t_.s.todayFiles, 0);
  EXPECT_EQ(readFile(path()), dailyHeader(6, 0, 2024, 1) + record(kThird, 0, 0));
  run(kCaller, kJan6, {{7}});
  EXPECT_EQ(t_.s.todayFiles, 0);
  EXPECT_EQ(readFile(path()),
            dailyHeader(6, 0, 2024, 2) + record(kThird, 0, 0) + record(kCaller, 1, 7));
}

TEST_F(DailyTest, AvoidMultiOffNeitherReadsNorWrites) {
  const std::string today = dailyHeader(5, 0, 2024, 1) + record(kCaller, 3, 3000);
  writeFile(path(), today);
  t_.s.settings.avoidMulti = false;
  run(kCaller, kJan5, {{10}});
  EXPECT_EQ(t_.s.todayFiles, 0);
  EXPECT_EQ(t_.s.todayBytes, 0);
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
    EXPECT_EQ(t_.s.todayFiles, c.todayFiles) << c.what;
    EXPECT_EQ(t_.s.todayBytes, c.todayBytes) << c.what;
    EXPECT_EQ(readFile(path()), c.after) << c.what;
  }
}

TEST_F(DailyTest, MissingFileIsCreatedAndHeldFromTheLoad) {
  Session& s = t_.s;
  s.callerAddress = kCaller;
  s.sessionTime = kJan5;
  loadDailyTotals(s);
  EXPECT_TRUE(fileExists(path()));
  EXPECT_FALSE(available());  // no other run can come in between
  s.matches.add()->size = 10;
  applyLimits(s);
  saveDailyTotals(s);
  EXPECT_TRUE(available());
  EXPECT_EQ(readFile(path()), dailyHeader(5, 0, 2024, 1) + record(kCaller, 1, 10));
}

TEST_F(DailyTest, TodaysFileIsHeldFromLoadToSave) {
  writeFile(path(), dailyHeader(5, 0, 2024, 1) + record(kOther, 1, 1));
  t_.s.callerAddress = kCaller;
  t_.s.sessionTime = kJan5;
  loadDailyTotals(t_.s);
  EXPECT_FALSE(available());
  saveDailyTotals(t_.s);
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
  EXPECT_EQ(t_.s.todayFiles, 2);
  EXPECT_EQ(t_.s.todayBytes, 5000);
  EXPECT_EQ(t_.env.sleptMilliseconds, 300);
  EXPECT_EQ(readFile(path()), dailyHeader(5, 0, 2024, 1) + record(kCaller, 3, 6000));
}

TEST_F(DailyTest, SaveAfterATimedOutLoadKeepsTheOtherRunsRecords) {
  writeFile(path(), dailyHeader(5, 0, 2024, 1) + record(kCaller, 2, 5000));
  std::unique_ptr<host::File> other = hold();
  ASSERT_TRUE(other);
  Session& s = t_.s;
  s.callerAddress = kCaller;
  s.sessionTime = kJan5;
  loadDailyTotals(s);
  // The wait is bounded; this run has no earlier totals.
  EXPECT_GE(t_.env.sleptMilliseconds, 9000);
  EXPECT_LE(t_.env.sleptMilliseconds, 11000);
  EXPECT_EQ(s.todayFiles, 0);
  EXPECT_FALSE(s.daily.file);

  // The other run stores its totals and ends.
  ASSERT_TRUE(other->seek(0, host::Whence::Start));
  std::string theirs =
      dailyHeader(5, 0, 2024, 2) + record(kThird, 1, 100) + record(kCaller, 3, 6000);
  ASSERT_TRUE(other->write(theirs));
  other.reset();

  s.matches.add()->size = 10;
  s.matches.add()->size = 20;
  applyLimits(s);
  saveDailyTotals(s);
  EXPECT_EQ(readFile(path()),
            dailyHeader(5, 0, 2024, 2) + record(kThird, 1, 100) + record(kCaller, 5, 6030));
}

TEST_F(DailyTest, SaveWhileAnotherRunStillHoldsTheFileChangesNothing) {
  const std::string theirs = dailyHeader(5, 0, 2024, 1) + record(kThird, 1, 100);
  writeFile(path(), theirs);
  std::unique_ptr<host::File> other = hold();
  ASSERT_TRUE(other);
  run(kCaller, kJan5, {{1000}});
  EXPECT_LE(t_.env.sleptMilliseconds, 22000);
  other.reset();
  EXPECT_EQ(readFile(path()), theirs);
}

TEST_F(DailyTest, FileThatCannotBeCreatedStoresNothing) {
  t_.s.programDir = t_.dir / "missing/";
  run(kCaller, kJan5, {{1000}});
  EXPECT_EQ(t_.s.sendCount, 1);
  EXPECT_FALSE(fileExists(t_.dir / "missing"));
  EXPECT_EQ(t_.env.console, "");
}

}  // namespace
}  // namespace trq
