// The caller's class, the limits, the outcome flags and the daily totals in
// TRQTODAY.DAT.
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
#include "output/RunRecord.h"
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
  std::string list;
  NetAddress caller;
  const char* name;
  bool listed;
};

TEST(CheckTrashcan, MatchesAddressesAndNames) {
  using namespace std::string_literals;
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
      // Numbers beyond 16 bits and negative ones wrap, as "%hu" reads them.
      {"70000:-1/99999999999.65536\n", {4464, 65535, 59391, 0}, "Joe", true},
      {"65535:65535/65535.65535\n", {65535, 65535, 65535, 65535}, "Joe", true},
      // A name one beyond the caller's 39 characters never matches it.
      {"NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\n",
       {2, 280, 1, 0},
       "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
       false},
      // A NUL ends the text of its line; a Ctrl-Z ends the list inside its line.
      {"2:280/1\0.7\n"s, {2, 280, 1, 0}, "Joe", true},
      {"Jo\0hn\n"s, {2, 280, 1, 0}, "Jo", true},
      {"1:1/1\nJo\x1A"
       "e\n",
       {2, 280, 1, 0},
       "Jo",
       false},
  };
  for (const TrashcanCase& c : cases) {
    TestSession t;
    writeFile(t.dir / "TRASH.LST", c.list);
    t.s.settings.trashcanPath = t.dir / "TRASH.LST";
    t.s.caller.address = c.caller;
    t.s.caller.name = c.name;
    t.s.caller.callerClass = CallerClass::Secure;
    checkTrashcan(t.s.env, t.s.settings, t.s.caller, t.s.activityLog);
    EXPECT_EQ(t.s.caller.listed, c.listed) << c.list << " / " << c.name;
    EXPECT_EQ(t.s.caller.callerClass, c.listed ? CallerClass::Listed : CallerClass::Secure)
        << c.list;
  }
}

TEST(CheckTrashcan, ListedCallerIsLoggedAndMissingListIsNothing) {
  TestSession t;
  std::string log = t.dir / "TRQ.LOG";
  t.s.settings.logFilePath = log;
  openActivityLog(t.s.env, t.s.settings, t.s.activityLog);
  ASSERT_TRUE(t.s.activityLog);
  t.s.caller.address = {2, 280, 1, 0};
  t.s.settings.trashcanPath = t.dir / "NONE.LST";
  checkTrashcan(t.s.env, t.s.settings, t.s.caller, t.s.activityLog);
  EXPECT_FALSE(t.s.caller.listed);
  t.s.settings.trashcanPath = "";
  checkTrashcan(t.s.env, t.s.settings, t.s.caller, t.s.activityLog);
  EXPECT_FALSE(t.s.caller.listed);

  writeFile(t.dir / "TRASH.LST", "Somebody\n2:280/1\nSysop\n");
  t.s.settings.trashcanPath = t.dir / "TRASH.LST";
  checkTrashcan(t.s.env, t.s.settings, t.s.caller, t.s.activityLog);
  EXPECT_TRUE(t.s.caller.listed);
  EXPECT_EQ(t.s.caller.callerClass, CallerClass::Listed);
  test::appendLogBlock(t.s);
  EXPECT_EQ(readFile(log), "System found in " + (t.dir / "TRASH.LST") + "\r\n");
  EXPECT_EQ(t.env.console, "");
}

// ---- limits ----

struct Offer {
  int32_t size = 0;
  bool isFree = false;
  bool badPassword = false;
};

// One example: the caller's class, its limits and today's totals; the
// matches offered; then what applyLimits makes of them.
struct LimitCase {
  const char* what = "";
  CallerClass callerClass = CallerClass::Unsecure;
  int32_t maxFiles = 0;  // of the caller's class; 0: no limit
  int32_t maxKB = 0;
  int32_t todayFiles = 0;
  int32_t todayBytes = 0;
  std::vector<Offer> offers = {};
  std::vector<bool> overLimit = {};  // each match's overLimit afterwards
  int32_t sendCount = 0;
  int32_t sendBytes = 0;
  int32_t freeCount = 0;
  int32_t freeBytes = 0;
};

TEST(ApplyLimits, Examples) {
  const int32_t KB = 1024;
  const std::vector<LimitCase> cases = {
      {.what = "103,423 bytes under 100 KB",
       .callerClass = CallerClass::Unsecure,
       .maxKB = 100,
       .offers = {{103423}},
       .overLimit = {false},
       .sendCount = 1,
       .sendBytes = 103423},
      {.what = "103,424 bytes under 100 KB",
       .callerClass = CallerClass::Unsecure,
       .maxKB = 100,
       .offers = {{103424}},
       .overLimit = {true}},
      {.what = "90, 50, 5 KB under 100 KB",
       .callerClass = CallerClass::Secure,
       .maxKB = 100,
       .offers = {{90 * KB}, {50 * KB}, {5 * KB}},
       .overLimit = {false, true, false},
       .sendCount = 2,
       .sendBytes = 95 * KB},
      {.what = "maxFiles 3, todayFiles 2",
       .callerClass = CallerClass::Unsecure,
       .maxFiles = 3,
       .todayFiles = 2,
       .offers = {{10}, {20}, {30}, {40}},
       .overLimit = {false, true, true, true},
       .sendCount = 1,
       .sendBytes = 10},
      {.what = "today's bytes count",
       .callerClass = CallerClass::Unsecure,
       .maxKB = 100,
       .todayBytes = 100 * KB,
       .offers = {{1024}, {1023}},
       .overLimit = {true, false},
       .sendCount = 1,
       .sendBytes = 1023},
      {.what = "files test before size test",
       .callerClass = CallerClass::Unsecure,
       .maxFiles = 1,
       .maxKB = 1,
       .offers = {{2 * KB}, {500}, {600}},
       .overLimit = {true, false, true},
       .sendCount = 1,
       .sendBytes = 500},
      {.what = "listed caller gets free files only",
       .callerClass = CallerClass::Listed,
       .maxFiles = -1,
       .maxKB = -1,
       .offers = {{.size = 10, .isFree = true}, {20}, {.size = 30, .isFree = true}},
       .overLimit = {false, true, false},
       .sendCount = 2,
       .sendBytes = 40,
       .freeCount = 2,
       .freeBytes = 40},
      {.what = "free files count against no limit",
       .callerClass = CallerClass::Unsecure,
       .maxFiles = 1,
       .maxKB = 1,
       .offers = {{.size = 5 * KB, .isFree = true}, {1000}, {.size = 1000, .isFree = true}, {10}},
       .overLimit = {false, false, false, true},
       .sendCount = 3,
       .sendBytes = 5 * KB + 2000,
       .freeCount = 2,
       .freeBytes = 5 * KB + 1000},
      {.what = "refused password is tested and counted",
       .callerClass = CallerClass::Unsecure,
       .maxFiles = 1,
       .offers = {{.size = 10, .badPassword = true}, {20}},
       .overLimit = {false, true},
       .sendCount = 1,
       .sendBytes = 10},
      {.what = "negative maxKB never limits",
       .callerClass = CallerClass::Unsecure,
       .maxKB = -1,
       .offers = {{2000000000}, {100000000}},
       .overLimit = {false, false},
       .sendCount = 2,
       .sendBytes = 2100000000},
      {.what = "the byte sum is unsigned: a negative today total is huge",
       .callerClass = CallerClass::Unsecure,
       .maxKB = 100,
       .todayBytes = -2048,
       .offers = {{1024}},
       .overLimit = {true}},
      {.what = "the byte sum wraps at 32 bits",
       .callerClass = CallerClass::Unsecure,
       .maxKB = 100,
       .todayBytes = -1024,
       .offers = {{2048}},
       .overLimit = {false},
       .sendCount = 1,
       .sendBytes = 2048},
      {.what = "negative maxFiles refuses every file that is not free",
       .callerClass = CallerClass::Secure,
       .maxFiles = -1,
       .offers = {{1}, {.size = 2, .isFree = true}},
       .overLimit = {true, false},
       .sendCount = 1,
       .sendBytes = 2,
       .freeCount = 1,
       .freeBytes = 2},
      {.what = "no limits",
       .callerClass = CallerClass::Unsecure,
       .todayFiles = 500,
       .todayBytes = 500000000,
       .offers = {{1}, {2}},
       .overLimit = {false, false},
       .sendCount = 2,
       .sendBytes = 3},
  };
  for (const LimitCase& c : cases) {
    TestSession t;
    Session& s = t.s;
    s.caller.callerClass = c.callerClass;
    s.settings.maxFiles[size_t(c.callerClass)] = c.maxFiles;
    s.settings.maxKB[size_t(c.callerClass)] = c.maxKB;
    s.totals.todayFiles = c.todayFiles;
    s.totals.todayBytes = c.todayBytes;
    s.totals.sendCount = 99;  // left from nowhere: the totals start at 0
    for (const Offer& o : c.offers) {
      MatchEntry* m = s.matches.add();
      m->size = o.size;
      m->isFree = o.isFree;
      m->badPassword = o.badPassword;
      m->overLimit = true;
    }
    applyLimits(s.settings, s.caller, s.matches, s.totals, s.observer);
    for (size_t i = 0; i < c.offers.size(); ++i)
      EXPECT_EQ(s.matches[i].overLimit, c.overLimit[i]) << c.what << ", match " << i;
    EXPECT_EQ(s.totals.sendCount, c.sendCount) << c.what;
    EXPECT_EQ(s.totals.sendBytes, c.sendBytes) << c.what;
    EXPECT_EQ(s.totals.freeCount, c.freeCount) << c.what;
    EXPECT_EQ(s.totals.freeBytes, c.freeBytes) << c.what;
  }
}

struct OutcomeMatch {
  bool overLimit = false;
  bool badPassword = false;
};

// The requests' found flags and the matches' refusals; then the outcome flags.
struct OutcomeCase {
  const char* what = "";
  std::vector<bool> found = {};
  std::vector<OutcomeMatch> matches = {};
  bool anyNotFound = false;
  bool anyOverLimit = false;
  bool anyBadPassword = false;
  bool anySent = false;
  bool allGood = false;
};

TEST(ComputeOutcome, Flags) {
  const std::vector<OutcomeCase> cases = {
      {.what = "nothing", .allGood = true},
      {.what = "all sent",
       .found = {true, true},
       .matches = {{.overLimit = false, .badPassword = false}},
       .anySent = true,
       .allGood = true},
      {.what = "one not found",
       .found = {true, false},
       .matches = {{.overLimit = false, .badPassword = false}},
       .anyNotFound = true,
       .anySent = true},
      {.what = "over limit and bad password",
       .found = {true},
       .matches = {{.overLimit = true, .badPassword = true}},
       .anyOverLimit = true},
      {.what = "bad password",
       .found = {true},
       .matches = {{.badPassword = true}, {.overLimit = false, .badPassword = false}},
       .anyBadPassword = true,
       .anySent = true},
      {.what = "over limit",
       .found = {true},
       .matches = {{.overLimit = true}},
       .anyOverLimit = true},
  };
  for (const OutcomeCase& c : cases) {
    TestSession t;
    for (bool f : c.found) t.s.requests.add()->found = f;
    for (const OutcomeMatch& o : c.matches) {
      MatchEntry* m = t.s.matches.add();
      m->overLimit = o.overLimit;
      m->badPassword = o.badPassword;
    }
    t.s.outcome.allGood = !c.allGood;
    t.s.outcome = computeOutcome(t.s.requests, t.s.matches);
    EXPECT_EQ(t.s.outcome.anyNotFound, c.anyNotFound) << c.what;
    EXPECT_EQ(t.s.outcome.anyOverLimit, c.anyOverLimit) << c.what;
    EXPECT_EQ(t.s.outcome.anyBadPassword, c.anyBadPassword) << c.what;
    EXPECT_EQ(t.s.outcome.anySent, c.anySent) << c.what;
    EXPECT_EQ(t.s.outcome.allGood, c.allGood) << c.what;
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
