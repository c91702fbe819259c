// Runs of the built program killed (SIGKILL) at random moments of their
// work, the middle of a large local copy included: the next run reads the
// activity log, DOWNLOAD.LOG and TRQTODAY.DAT whole; TRQTODAY.DAT charges
// each caller exactly what the response lists in place send; every file that
// a response list names is whole, nothing partial has a final name, and what
// the killed runs left is removed, at once or, for a run that had put its
// response list in place, once that list is gone and old enough.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "RequestSupport.h"
#include "host/Env.h"

namespace trq::test {
namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kBigSize = 48u << 20;  // sparse on disk, written whole by every copy
constexpr uintmax_t kSmallSize = 3000;
constexpr int kKills = 16;

const Caller kCallers[] = {{"Bob_Caller", "2:5020/2", false},
                           {"Ann_Caller", "2:5020/3", true},
                           {"Cy_Point", "2:5020/2.7"}};

void setUp(const Bbs& bbs) {
  bbs.configure(
      "AVOIDMULTI=Y\nUPDATECOUNTERS=Y\nREPORT=Always\nCOPYLOCAL=C:\\LOCAL\nCCPKTPATH=C:\\CC\\\n"
      "ADDRESS=2:5020/100\n");
  bbs.writeText("C:\\TRQ\\TRQ.TPL", "Hello @SYSOPNAME@\n@SENTFILES@\n");
  bbs.fileBase(area(1, "file F1.ZIP size=1000\nfile F2.ZIP size=2000\n") +
               area(2, "copylocal\nfile SMALL.ZIP size=" + std::to_string(kSmallSize) +
                           "\nfile BIG.ZIP size=1\n") +
               "mkdir C:\\LOCAL\nmkdir C:\\CC\n");
  fs::resize_file(bbs.host("C:\\A2\\BIG.ZIP"), kBigSize);
}

// The caller of the run that a response list's name (its tag) tells.
const Caller& callerOf(const std::string& tag) {
  if (tag[0] == 'K') return kCallers[std::stoi(tag.substr(1)) % 3];
  if (tag[0] == 'N') return kCallers[(std::stoi(tag.substr(1)) + 1) % 3];
  return kCallers[0];
}

// What the response lists in place send each caller (files, bytes), by the
// caller's address.
std::map<std::string, std::pair<unsigned, uint64_t>> sentByLists(const Bbs& bbs) {
  std::map<std::string, std::pair<unsigned, uint64_t>> sent;
  for (const std::string& name : filesIn(bbs.host("C:\\OUTBOUND"))) {
    if (!name.ends_with(".RSP")) continue;
    auto& totals = sent[callerOf(name.substr(0, name.size() - 4)).address];
    for (const std::string& line : crlfLines(readFile(bbs.host("C:\\OUTBOUND\\" + name)))) {
      const std::string file = fs::path(line.substr(1)).filename().string();
      const uint64_t size = file.rfind("F1.", 0) == 0      ? 1000
                            : file.rfind("F2.", 0) == 0    ? 2000
                            : file.rfind("SMALL.", 0) == 0 ? kSmallSize
                            : file.rfind("BIG.", 0) == 0   ? kBigSize
                                                           : 0;
      if (size == 0) continue;  // the packet
      totals.first += 1;
      totals.second += size;
    }
  }
  return sent;
}

// The records of TRQTODAY.DAT, by address.
std::map<std::string, std::pair<unsigned, uint64_t>> chargedToday(const Bbs& bbs) {
  std::map<std::string, std::pair<unsigned, uint64_t>> charged;
  const std::string daily = bbs.dailyTotals();
  auto le16 = [&](size_t at) {
    return unsigned(uint8_t(daily[at])) | unsigned(uint8_t(daily[at + 1])) << 8;
  };
  for (size_t at = 8; at + 14 <= daily.size(); at += 14) {
    const std::string address = std::to_string(le16(at)) + ":" + std::to_string(le16(at + 2)) +
                                "/" + std::to_string(le16(at + 4)) +
                                (le16(at + 6) ? "." + std::to_string(le16(at + 6)) : "");
    charged[address] = {le16(at + 8), uint64_t(le16(at + 10)) | uint64_t(le16(at + 12)) << 16};
  }
  for (auto it = charged.begin(); it != charged.end();)
    it = it->second.first == 0 ? charged.erase(it) : std::next(it);
  return charged;
}

bool wholePacket(const std::string& path) {
  const std::string bytes = readFile(path);
  return bytes.size() > 95 && bytes.substr(bytes.size() - 3) == std::string(3, '\0');
}

// The files that the response lists on disk name (host paths), each checked
// to be there and whole.
std::set<std::string> namedFiles(const Bbs& bbs) {
  std::set<std::string> named;
  for (const std::string& name : filesIn(bbs.host("C:\\OUTBOUND"))) {
    if (!name.ends_with(".RSP")) continue;
    for (const std::string& line : crlfLines(readFile(bbs.host("C:\\OUTBOUND\\" + name)))) {
      SCOPED_TRACE(name + ": " + line);
      EXPECT_GT(line.size(), 1u);
      if (line.size() <= 1) continue;
      const std::string path = line.substr(1);
      named.insert(path);
      const std::string file = fs::path(path).filename().string();
      if (file.ends_with(".PKT"))
        EXPECT_TRUE(wholePacket(path));
      else if (file.rfind("BIG.", 0) == 0)
        EXPECT_EQ(fs::file_size(path), kBigSize);
      else if (file.rfind("SMALL.", 0) == 0)
        EXPECT_EQ(fs::file_size(path), kSmallSize);
      else
        EXPECT_TRUE(fileExists(path));
    }
  }
  return named;
}

// What the next run finds and leaves: whole lines and records, whole files
// under every final name, nothing that no list names, no temporary file, and
// records only of runs whose response lists are still there.
void expectSystemSound(const Bbs& bbs) {
  static const std::regex logLine(
      "--- \\d\\d-[A-Z][a-z][a-z]-\\d{4} \\d\\d:\\d\\d:\\d\\d|"
      "(Secure|Unsecure) session with 2:5020/[23]\\.[07] \\(sysop: [A-Za-z ]+\\)|"
      "Sent: (F1\\.ZIP|F2\\.ZIP|SMALL\\.Z[A-Z0-9]{2}|BIG\\.Z[A-Z0-9]{2}) \\(\\d+ bytes\\)");
  const std::string log = bbs.activityLog();
  EXPECT_TRUE(log.empty() || log.ends_with("\r\n"));
  for (const std::string& line : crlfLines(log))
    EXPECT_TRUE(std::regex_match(line, logLine)) << "log: " << line;

  const std::string downloads = readFile(bbs.host("C:\\TS\\DOWNLOAD.LOG"));
  EXPECT_TRUE(downloads.empty() || downloads.ends_with("\r\n"));
  static const std::regex downloadLine("00001 C:\\\\A1\\\\F[12]\\.ZIP|00002 C:\\\\LOCAL\\\\\\S+");
  for (const std::string& line : crlfLines(downloads))
    EXPECT_TRUE(std::regex_match(line, downloadLine)) << "download log: " << line;

  const std::string daily = bbs.dailyTotals();
  ASSERT_GE(daily.size(), 8u);
  const Day d = today();
  const unsigned count = unsigned(uint8_t(daily[6])) | unsigned(uint8_t(daily[7])) << 8;
  EXPECT_EQ(daily.substr(0, 6), dailyHeader(d.day, d.month, d.year, count).substr(0, 6));
  EXPECT_LE(count, 3u);
  EXPECT_GE(daily.size(), 8 + 14 * count);
  EXPECT_EQ(chargedToday(bbs), sentByLists(bbs));

  const std::set<std::string> named = namedFiles(bbs);
  for (const char* dir : {"C:\\LOCAL", "C:\\TEMP", "C:\\CC", "C:\\OUTBOUND", "C:\\TRQ"}) {
    for (const std::string& name : filesIn(bbs.host(dir))) {
      const std::string path = bbs.host(std::string(dir) + "\\" + name);
      EXPECT_NE(name[0], '.') << "a temporary file left: " << path;
      const std::string where = dir;
      if (where == "C:\\LOCAL" || where == "C:\\TEMP") {
        EXPECT_TRUE(named.count(path)) << "named by no response list: " << path;
      }
      if (where == "C:\\CC") {
        EXPECT_TRUE(wholePacket(path)) << path;
      }
      if (name.ends_with(".RUN")) {
        // Only a run that had put its list in place, while the list is
        // there; or one that was killed right after it made its record,
        // which is left for a minute.
        const std::string record = readFile(path);
        if (record.empty()) continue;
        const size_t sent = record.find("\r\nSENT ");
        ASSERT_NE(sent, std::string::npos) << record;
        const size_t from = sent + 7;
        EXPECT_FALSE(fileExists(record.substr(from, record.find("\r\n", from) - from))) << record;
        const size_t list = record.find("LIST ");
        ASSERT_NE(list, std::string::npos) << record;
        EXPECT_TRUE(fileExists(record.substr(list + 5, record.find("\r\n", list) - list - 5)))
            << record;
      }
    }
  }
}

TEST(KilledRuns, NextRunFindsEverythingWholeOrGone) {
  Bbs bbs;
  setUp(bbs);
  // How long a whole run takes, the page cache warm: the kills fall
  // anywhere in it.
  Call full{"F1.ZIP\nSMALL.ZIP\nBIG.ZIP\nF2.ZIP\n", kCallers[0]};
  std::chrono::microseconds wholeRun = std::chrono::hours(1);
  for (int i = 0; i < 2; ++i) {
    full.tag = "FULL" + std::to_string(i);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(bbs.run(full).exitCode, 0);
    wholeRun = std::min(wholeRun, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start));
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, long(wholeRun.count()));
  int killed = 0;
  for (int i = 0; i < kKills; ++i) {
    Call call{full.requests, kCallers[i % 3], "K" + std::to_string(i)};
    if (bbs.runKilledAfter(call, std::chrono::microseconds(moment(random)))) ++killed;
    SCOPED_TRACE("after kill " + std::to_string(i));
    Call next{"F1.ZIP\nSMALL.ZIP\n", kCallers[(i + 1) % 3], "N" + std::to_string(i)};
    Outcome o = bbs.run(next);
    ASSERT_EQ(o.exitCode, 0) << o.console;
    expectSystemSound(bbs);
  }
  EXPECT_GE(killed, kKills / 4) << "the kills came too late to test anything";

  // The mailer has read and removed every list, long ago. What the lists
  // named was the mailer's to send and erase; of it, what a killed run put
  // in place (its record is still there) is removed now, as is every record.
  // A run that ended, or was killed only once its record was gone, leaves
  // its files to the mailer.
  std::set<std::string> given;
  for (const std::string& name : filesIn(bbs.host("C:\\OUTBOUND")))
    if (name.ends_with(".RSP"))
      for (const std::string& line : crlfLines(readFile(bbs.host("C:\\OUTBOUND\\" + name))))
        given.insert(line.substr(1));
  std::vector<std::string> ofKilledRuns;
  for (const std::string& name : filesIn(bbs.host("C:\\TRQ"))) {
    if (!name.ends_with(".RUN")) continue;
    const std::string record = bbs.host("C:\\TRQ\\" + name);
    for (const std::string& line : crlfLines(readFile(record))) {
      if (line.rfind("FILE ", 0) != 0) continue;
      const size_t path = line.find(' ', 5) + 1;
      if (host::systemEnv().fileIdentity(line.substr(path)) == line.substr(5, path - 6))
        ofKilledRuns.push_back(line.substr(path));
    }
    setFileTime(record, long(time(nullptr)) - 2 * 86400);
  }
  for (const std::string& name : filesIn(bbs.host("C:\\OUTBOUND")))
    if (name.ends_with(".RSP")) fs::remove(bbs.host("C:\\OUTBOUND\\" + name));
  Outcome last = bbs.run(Call{"F1.ZIP\n", kCallers[0], "LAST"});
  ASSERT_EQ(last.exitCode, 0) << last.console;
  for (const std::string& line : crlfLines(last.responseBytes)) given.insert(line.substr(1));
  for (const std::string& path : ofKilledRuns)
    EXPECT_FALSE(fileExists(path)) << "left by a killed run: " << path;
  for (const char* dir : {"C:\\LOCAL", "C:\\TEMP"})
    for (const std::string& name : filesIn(bbs.host(dir))) {
      const std::string path = bbs.host(std::string(dir) + "\\" + name);
      EXPECT_TRUE(given.count(path)) << "named by no list: " << path;
    }
  for (const std::string& name : filesIn(bbs.host("C:\\TRQ")))
    EXPECT_FALSE(name.ends_with(".RUN")) << name;
}

}  // namespace
}  // namespace trq::test
