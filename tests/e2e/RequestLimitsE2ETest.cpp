// The caller's class and limits through the built program: the TRASHCAN
// list, the file and kilobyte limits, free files, the daily totals in
// TRQTODAY.DAT across runs and days, and runs that overlap in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RequestSupport.h"

namespace trq::test {
namespace {

std::vector<std::string> afterHeader(const Outcome& o) {
  if (o.log.empty()) return {"(no log block)"};
  return {o.log.begin() + 1, o.log.end()};
}

TEST(RequestLimits, TrashcanList) {
  Bbs bbs;
  bbs.configure("TRASHCAN=C:\\TRQ\\TRASHCAN.LST\nFREEFILES=Y\n");
  bbs.writeText("C:\\TRQ\\TRASHCAN.LST", "2:5020/7\n1:100/200.5\nEvil Sysop\n");
  bbs.fileBase(area(1, "file PAID.ZIP size=10\n") + area(2, "free\nfile FREE.ZIP size=20\n"));
  struct Case {
    Caller caller;
    bool listed;
  };
  const std::vector<Case> cases = {
      {{"Bob", "2:5020/7", false}, true},
      {{"Bob", "2:5020/7.1", false}, false},  // a line without point matches point 0 only
      {{"Bob", "1:100/200.5", true}, true},
      {{"Bob", "1:100/200", true}, false},
      {{"evil_SYSOP", "2:5020/2", true}, true},  // underscores are spaces, any letter case
      {{"Evil_Sysop_II", "2:5020/2", false}, false},
  };
  for (const Case& c : cases) {
    const std::string what = c.caller.name + " " + c.caller.address;
    Outcome o = bbs.run("PAID.ZIP\nFREE.ZIP\n", c.caller);
    EXPECT_EQ(o.exitCode, 0) << what;
    if (c.listed) {
      EXPECT_EQ(o.response, std::vector<std::string>{"+C:/A2/FREE.ZIP"}) << what;
      EXPECT_EQ(afterHeader(o), (std::vector<std::string>{"System found in C:\\TRQ\\TRASHCAN.LST",
                                                          "Sent: FREE.ZIP (20 bytes)",
                                                          "Over limit: PAID.ZIP (10 bytes)"}))
          << what;
    } else {
      EXPECT_EQ(o.response, (std::vector<std::string>{"+C:/A1/PAID.ZIP", "+C:/A2/FREE.ZIP"}))
          << what;
      EXPECT_EQ(afterHeader(o), (std::vector<std::string>{"Sent: PAID.ZIP (10 bytes)",
                                                          "Sent: FREE.ZIP (20 bytes)"}))
          << what;
    }
    // The header keeps the session's own class.
    ASSERT_FALSE(o.log.empty());
    EXPECT_EQ(o.log[0].rfind(c.caller.secure ? "Secure session" : "Unsecure session", 0), 0u)
        << o.log[0];
  }
}

TEST(RequestLimits, FileAndKilobyteLimits) {
  struct Case {
    const char* what;
    std::string config;
    std::string files;  // file statements of area 1 (free area 2 when "free" is asked)
    bool secure;
    std::vector<std::string> sent;  // in the order of the log
    std::vector<std::string> overLimit;
  };
  const std::vector<Case> cases = {
      {"MAXKB=100: 103,423 bytes are 100 KB",
       "MAXKB=100\n",
       "file A.ZIP size=103423\n",
       false,
       {"A.ZIP (103423 bytes)"},
       {}},
      {"MAXKB=100: 103,424 bytes are over",
       "MAXKB=100\n",
       "file A.ZIP size=103424\n",
       false,
       {},
       {"A.ZIP (103424 bytes)"}},
      {"MAXKB=100: 90, 50 and 5 KB: the second is over, the third still fits",
       "MAXKB=100\n",
       "file A.ZIP size=92160\nfile B.ZIP size=51200\nfile C.ZIP size=5120\n",
       false,
       {"A.ZIP (92160 bytes)", "C.ZIP (5120 bytes)"},
       {"B.ZIP (51200 bytes)"}},
      {"MAXFILES=2: the third file is over",
       "MAXFILES=2\n",
       "file A.ZIP size=1\nfile B.ZIP size=2\nfile C.ZIP size=3\n",
       false,
       {"A.ZIP (1 bytes)", "B.ZIP (2 bytes)"},
       {"C.ZIP (3 bytes)"}},
      {"protected sessions have their own limits",
       "MAXKB=10\nMAXKB_SECURE=100\n",
       "file A.ZIP size=92160\n",
       true,
       {"A.ZIP (92160 bytes)"},
       {}},
      {"... and unprotected ones theirs",
       "MAXKB=10\nMAXKB_SECURE=100\n",
       "file A.ZIP size=92160\n",
       false,
       {},
       {"A.ZIP (92160 bytes)"}},
      {"without MAXFILES_SECURE, protected sessions have MAXFILES",
       "MAXFILES=1\n",
       "file A.ZIP size=1\nfile B.ZIP size=2\n",
       true,
       {"A.ZIP (1 bytes)"},
       {"B.ZIP (2 bytes)"}},
      {"MAXFILES=-1 is no limit",
       "MAXFILES=-1\n",
       "file A.ZIP size=1\nfile B.ZIP size=2\n",
       false,
       {"A.ZIP (1 bytes)", "B.ZIP (2 bytes)"},
       {}},
      {"free files count against no limit",
       "MAXFILES=1\nMAXKB=1\nFREEFILES=Y\n",
       "free\nfile F1.ZIP size=5000\nfile F2.ZIP size=5000\n",
       false,
       {"F1.ZIP (5000 bytes)", "F2.ZIP (5000 bytes)"},
       {}},
      {"FREEFILES=N: files of free areas count",
       "MAXFILES=1\n",
       "free\nfile F1.ZIP size=5000\nfile F2.ZIP size=5000\n",
       false,
       {"F1.ZIP (5000 bytes)"},
       {"F2.ZIP (5000 bytes)"}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.configure(c.config);
    bbs.fileBase(area(1, c.files));
    Outcome o = bbs.run("*.*\n", {"Bob", "2:5020/2", c.secure});
    EXPECT_EQ(o.exitCode, 0) << c.what;
    std::vector<std::string> log, response;
    for (const std::string& f : c.sent) {
      log.push_back("Sent: " + f);
      response.push_back("+C:/A1/" + f.substr(0, f.find(' ')));
    }
    for (const std::string& f : c.overLimit) log.push_back("Over limit: " + f);
    EXPECT_EQ(afterHeader(o), log) << c.what;
    EXPECT_EQ(o.response, response) << c.what;
  }
}

// ---- daily totals ----

const Caller kFirst{"Bob", "2:5020/2", false};
const Caller kSecond{"Ann", "1:100/200.5", false};
const Caller kThird{"Joe", "3:33/3", false};

std::string recordOf(const Caller& c, unsigned files, uint32_t bytes) {
  if (c.address == kFirst.address) return dailyRecord(2, 5020, 2, 0, files, bytes);
  if (c.address == kSecond.address) return dailyRecord(1, 100, 200, 5, files, bytes);
  return dailyRecord(3, 33, 3, 0, files, bytes);
}

class DailyTotals : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs.configure("AVOIDMULTI=Y\nMAXFILES=3\nFREEFILES=Y\nMAGIC=C:\\TRQ\\MAGIC.LST\n");
    bbs.writeText("C:\\TRQ\\MAGIC.LST", "SECRET !pw C:\\SECRET\\KEY.ZIP\n");
    bbs.fileBase(area(1,
                      "file A.ZIP size=1000\nfile B.ZIP size=2000\nfile C.ZIP size=3000\n"
                      "file D.ZIP size=4000\n") +
                 area(2, "free\nfile FREE.ZIP size=500\n") + "put C:\\SECRET\\KEY.ZIP size=70\n");
    day = today();
  }
  // The header of today's file with n records.
  std::string header(unsigned n) const { return dailyHeader(day.day, day.month, day.year, n); }
  // Runs a session, and the test stops when it straddles midnight.
  Outcome run(const std::string& requests, const Caller& caller) {
    Outcome o = bbs.run(requests, caller);
    EXPECT_EQ(o.exitCode, 0) << o.console;
    if (!(today() == day)) midnight = true;
    return o;
  }
  Bbs bbs;
  Day day{};
  bool midnight = false;
};

TEST_F(DailyTotals, AcrossRunsAndDays) {
  // The first run of the day creates the file; free files are not counted.
  Outcome o = run("A.ZIP\nB.ZIP\nFREE.ZIP\n", kFirst);
  EXPECT_EQ(o.response.size(), 3u);
  EXPECT_EQ(bbs.dailyTotals(), header(1) + recordOf(kFirst, 2, 3000));

  // Another system gets a record of its own; a file refused for its password
  // is counted as well (it passed the limits).
  o = run("C.ZIP\nSECRET\n", kSecond);
  EXPECT_EQ(o.response, std::vector<std::string>{"+C:/A1/C.ZIP"});
  EXPECT_EQ(bbs.dailyTotals(), header(2) + recordOf(kFirst, 2, 3000) + recordOf(kSecond, 2, 3070));

  // The first system again: one more file is within its three a day.
  o = run("C.ZIP\nD.ZIP\n", kFirst);
  EXPECT_EQ(afterHeader(o), (std::vector<std::string>{"Sent: C.ZIP (3000 bytes)",
                                                      "Over limit: D.ZIP (4000 bytes)"}));
  EXPECT_EQ(bbs.dailyTotals(), header(2) + recordOf(kFirst, 3, 6000) + recordOf(kSecond, 2, 3070));

  // Now only free files; the record stays as it was.
  o = run("FREE.ZIP\nA.ZIP\n", kFirst);
  EXPECT_EQ(afterHeader(o), (std::vector<std::string>{"Sent: FREE.ZIP (500 bytes)",
                                                      "Over limit: A.ZIP (1000 bytes)"}));
  EXPECT_EQ(bbs.dailyTotals(), header(2) + recordOf(kFirst, 3, 6000) + recordOf(kSecond, 2, 3070));

  // A session that sends nothing still gets its record.
  o = run("NOSUCH.ZIP\n", kThird);
  EXPECT_EQ(bbs.dailyTotals(), header(3) + recordOf(kFirst, 3, 6000) + recordOf(kSecond, 2, 3070) +
                                   recordOf(kThird, 0, 0));

  // Yesterday's file: its records do not count, and the save replaces it.
  const Day yesterday = daysBefore(day, 1);
  writeFile(bbs.dailyTotalsPath(), dailyHeader(yesterday.day, yesterday.month, yesterday.year, 2) +
                                       recordOf(kSecond, 9, 9000) + recordOf(kFirst, 3, 6000));
  o = run("A.ZIP\nB.ZIP\nC.ZIP\nD.ZIP\n", kFirst);
  EXPECT_EQ(afterHeader(o), (std::vector<std::string>{
                                "Sent: A.ZIP (1000 bytes)", "Sent: B.ZIP (2000 bytes)",
                                "Sent: C.ZIP (3000 bytes)", "Over limit: D.ZIP (4000 bytes)"}));
  EXPECT_EQ(bbs.dailyTotals(), header(1) + recordOf(kFirst, 3, 6000));

  // The month is counted from 0: a header with today's month counted from 1
  // is another day's.
  writeFile(bbs.dailyTotalsPath(),
            dailyHeader(day.day, day.month + 1, day.year, 1) + recordOf(kFirst, 3, 6000));
  o = run("A.ZIP\n", kFirst);
  EXPECT_EQ(o.response, std::vector<std::string>{"+C:/A1/A.ZIP"});
  EXPECT_EQ(bbs.dailyTotals(), header(1) + recordOf(kFirst, 1, 1000));

  // The same day a year earlier is another day too.
  writeFile(bbs.dailyTotalsPath(),
            dailyHeader(day.day, day.month, day.year - 1, 1) + recordOf(kFirst, 3, 6000));
  o = run("B.ZIP\n", kFirst);
  EXPECT_EQ(bbs.dailyTotals(), header(1) + recordOf(kFirst, 1, 2000));
  if (midnight) GTEST_SKIP() << "the runs straddled midnight";
}

TEST_F(DailyTotals, KilobytesPerDay) {
  bbs.configure("AVOIDMULTI=Y\nMAXKB=5\n");
  run("A.ZIP\nB.ZIP\n", kFirst);  // 3,000 bytes
  EXPECT_EQ(bbs.dailyTotals(), header(1) + recordOf(kFirst, 2, 3000));
  // 6,000 bytes in all are 5 KB (the remainder is dropped): still within.
  Outcome o = run("C.ZIP\n", kFirst);
  EXPECT_EQ(o.response, std::vector<std::string>{"+C:/A1/C.ZIP"});
  o = run("A.ZIP\n", kFirst);  // 7,000 bytes are 6 KB
  EXPECT_EQ(afterHeader(o), std::vector<std::string>{"Over limit: A.ZIP (1000 bytes)"});
  EXPECT_EQ(bbs.dailyTotals(), header(1) + recordOf(kFirst, 3, 6000));
  if (midnight) GTEST_SKIP() << "the runs straddled midnight";
}

TEST_F(DailyTotals, AvoidMultiOffNeitherReadsNorWrites) {
  bbs.configure("AVOIDMULTI=N\nMAXFILES=3\n");
  const std::string full = header(1) + recordOf(kFirst, 3, 6000);
  writeFile(bbs.dailyTotalsPath(), full);
  Outcome o = run("A.ZIP\nB.ZIP\nC.ZIP\nD.ZIP\n", kFirst);
  EXPECT_EQ(o.response.size(), 3u);
  EXPECT_EQ(bbs.dailyTotals(), full);
  std::remove(bbs.dailyTotalsPath().c_str());
  run("A.ZIP\n", kFirst);
  EXPECT_FALSE(fileExists(bbs.dailyTotalsPath()));
  if (midnight) GTEST_SKIP() << "the runs straddled midnight";
}

// ---- runs that overlap ----

// The log's blocks, each its lines without CR LF.
std::vector<std::vector<std::string>> logBlocks(const std::string& log) {
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& line : crlfLines(log)) {
    if (line.rfind("--- ", 0) == 0 || blocks.empty()) blocks.emplace_back();
    blocks.back().push_back(line);
  }
  return blocks;
}

uint16_t le16At(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

TEST(RequestConcurrency, TwoRunsAgainstOneFileBase) {
  Bbs bbs;
  bbs.configure("AVOIDMULTI=Y\nREPORT=Always\n");
  bbs.writeText("C:\\TRQ\\TRQ.TPL", "Hello @SYSOPNAME@\n@SENTFILES@\n");
  // A file base large enough that the runs spend some time in it.
  std::string fileBase = area(1, "file A.ZIP size=1000\nfile B.ZIP size=2000\n");
  for (int i = 0; i < 4000; ++i) fileBase += "index X" + std::to_string(i) + ".ZIP 1\n";
  bbs.fileBase(fileBase);
  const Caller first{"Bob", "2:5020/2", false};
  const Caller second{"Ann", "2:5020/3", true};
  const unsigned rounds = 4;
  size_t blocks = 0;
  for (unsigned round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Call a{"A.ZIP\n", first, "FIRST"};
    Call b{"B.ZIP\n", second, "SECOND"};
    std::vector<Outcome> o = bbs.runTogether({a, b});
    ASSERT_EQ(o.size(), 2u);
    int warned = 0;
    for (const Outcome& run : o) {
      EXPECT_EQ(run.exitCode, 0) << run.console;
      if (run.console.find("WARNING: can't write to logfile C:\\TRQ\\TRQ.LOG\n") !=
          std::string::npos)
        ++warned;
      EXPECT_EQ(run.response.size(), 2u);
      ASSERT_EQ(run.packets.size(), 1u) << run.responseBytes;
    }
    EXPECT_EQ(o[0].response[1], "+C:/A1/A.ZIP");
    EXPECT_EQ(o[1].response[1], "+C:/A1/B.ZIP");
    // Each run its own packet, addressed to its own caller (node at offset 2).
    EXPECT_NE(o[0].packets[0], o[1].packets[0]);
    const std::string p0 = readFile(o[0].packets[0]), p1 = readFile(o[1].packets[0]);
    ASSERT_GT(p0.size(), 72u);
    ASSERT_GT(p1.size(), 72u);
    EXPECT_EQ(le16At(p0, 2), 2);
    EXPECT_EQ(le16At(p1, 2), 3);
    EXPECT_NE(p0.find("Hello Bob\r"), std::string::npos);
    EXPECT_NE(p1.find("Hello Ann\r"), std::string::npos);
    // Each run appends its block at its end: neither goes without.
    EXPECT_EQ(warned, 0);
    blocks += 2;
    const auto all = logBlocks(bbs.activityLog());
    ASSERT_EQ(all.size(), blocks);
    // Every block whole: nothing of one run in the middle of another's.
    for (const auto& block : all) {
      ASSERT_EQ(block.size(), 3u);
      const bool bob = block[1] == "Unsecure session with 2:5020/2.0 (sysop: Bob)";
      EXPECT_TRUE(bob || block[1] == "Secure session with 2:5020/3.0 (sysop: Ann)") << block[1];
      EXPECT_EQ(block[2], bob ? "Sent: A.ZIP (1000 bytes)" : "Sent: B.ZIP (2000 bytes)");
    }
    // Both runs' totals are kept, whichever saved first.
    const std::string daily = bbs.dailyTotals();
    const Day d = today();
    ASSERT_EQ(daily.size(), 8u + 2 * 14u);
    EXPECT_EQ(daily.substr(0, 8), dailyHeader(d.day, d.month, d.year, 2));
    std::vector<std::string> records{daily.substr(8, 14), daily.substr(22, 14)};
    std::sort(records.begin(), records.end());
    std::vector<std::string> expected{dailyRecord(2, 5020, 2, 0, round, 1000u * round),
                                      dailyRecord(2, 5020, 3, 0, round, 2000u * round)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records, expected);
  }
}

}  // namespace
}  // namespace trq::test
