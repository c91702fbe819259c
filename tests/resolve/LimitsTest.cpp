// The caller's class, the limits and the outcome flags.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SessionPhases.h"
#include "TestSession.h"
#include "TestSupport.h"
#include "output/ActivityLog.h"
#include "resolve/Limits.h"

namespace trq {
namespace {

using test::Offer;
using test::readFile;
using test::TestSession;
using test::writeFile;

// ---- TRASHCAN list ----

struct TrashcanCase {
  // Written to TRASH.LST byte for byte. It is a std::string rather than a C string so that a row
  // can carry a NUL inside a line.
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

// One example: the caller's class, its limits and today's totals; the
// matches offered; then what applyLimits makes of them.
struct LimitCase {
  const char* what = "";
  // Also the index into settings.maxFiles and settings.maxKB under which the row's limits are
  // stored.
  CallerClass callerClass = CallerClass::Unsecure;
  int32_t maxFiles = 0;  // of the caller's class; 0: no limit
  int32_t maxKB = 0;
  int32_t todayFiles = 0;
  int32_t todayBytes = 0;
  std::vector<Offer> offers = {};
  // Needs one entry per offer, because the check reads it by the offer's index.
  std::vector<bool> overLimit = {};  // each match's overLimit afterwards
  // Matches that are not over the limit, including free ones and those with a refused password.
  int32_t sendCount = 0;
  int32_t sendBytes = 0;
  // The free part of sendCount, not an addition to it; freeBytes relates to sendBytes in the same
  // way.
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

// Both refusals can be set on one match; the row that does so expects it to count as over the
// limit and not as a bad password.
struct OutcomeMatch {
  bool overLimit = false;
  bool badPassword = false;
};

// The requests' found flags and the matches' refusals; then the outcome flags.
struct OutcomeCase {
  // The expected flags default to false, so a row names just those that must be true.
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

}  // namespace
}  // namespace trq
