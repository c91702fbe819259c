// Many runs of the built program at the same moment against one system, as
// a BBS with many mail lines sees them: every run's block in the activity
// log whole, every sent file in DOWNLOAD.LOG once, every caller's daily
// totals exact, and every run its own packet in its own response list. And
// a local user who can only read the shared files and holds them, which
// neither stalls nor changes a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "RequestSupport.h"

namespace trq::test {
namespace {

constexpr int kCallers = 8;
constexpr int kRunsPerCaller = 4;

// The files of the file base: four in area 1, one in area 2, which is copied
// to the local directory before it is sent.
struct OfferedFile {
  const char* name;
  unsigned size;
};
constexpr OfferedFile kFiles[] = {
    {"F1.ZIP", 1000}, {"F2.ZIP", 2000}, {"F3.ZIP", 4000}, {"F4.ZIP", 8000}, {"COPY.ZIP", 16000},
};

std::string callerAddress(int c) {
  return "2:5020/" + std::to_string(c + 1);
}
std::string callerName(int c) {
  return "Caller_" + std::to_string(c + 1);
}

// The files that run k of caller c asks for: a subset of its own, never
// empty, and a name that is not there.
std::vector<int> asked(int c, int k) {
  const int mask = ((c * kRunsPerCaller + k) * 7) % 31 + 1;
  std::vector<int> files;
  for (int f = 0; f < 5; ++f)
    if (mask & (1 << f)) files.push_back(f);
  return files;
}

uint16_t le16At(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}
uint32_t le32At(const std::string& bytes, size_t at) {
  return uint32_t(le16At(bytes, at)) | uint32_t(le16At(bytes, at + 2)) << 16;
}

// The log's blocks, each without its date line (whose form is checked).
std::vector<std::vector<std::string>> logBlocks(const std::string& log) {
  static const std::regex header(
      "--- \\d\\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d{4} \\d\\d:\\d\\d:\\d\\d");
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& line : crlfLines(log)) {
    if (std::regex_match(line, header)) {
      blocks.emplace_back();
      continue;
    }
    if (blocks.empty()) blocks.emplace_back();  // shows as a block without its date
    blocks.back().push_back(line);
  }
  return blocks;
}

// Names in a directory that a run would leave only by mistake: hidden
// temporary files and records of runs.
std::vector<std::string> leftovers(const std::string& directory) {
  std::vector<std::string> found;
  for (const std::string& name : filesIn(directory))
    if (name[0] == '.' || name.ends_with(".RUN")) found.push_back(directory + "/" + name);
  return found;
}

TEST(ConcurrentRuns, ThirtyTwoRunsAtOnce) {
  struct Round {
    const char* what;
    bool freshSystem;       // a new system: no log, no daily totals, no download log
    bool yesterdaysTotals;  // TRQTODAY.DAT of the day before
  };
  const std::vector<Round> rounds = {
      {"a new system", true, false},
      {"the same system again", false, false},
      {"a system with yesterday's totals", true, true},
  };
  std::unique_ptr<Bbs> bbs;
  std::map<int, std::pair<unsigned, unsigned>> totals;  // caller: files, bytes today
  size_t blocksBefore = 0, downloadsBefore = 0;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    if (round.freshSystem) {
      bbs = std::make_unique<Bbs>();
      bbs->configure(
          "AVOIDMULTI=Y\nUPDATECOUNTERS=Y\nREPORT=Always\nCOPYLOCAL=C:\\LOCAL\n"
          "ADDRESS=2:5020/100\n");
      bbs->writeText("C:\\TRQ\\TRQ.TPL", "Hello @SYSOPNAME@\n@SENTFILES@\n");
      std::string fileBase = area(1);
      for (int f = 0; f < 4; ++f)
        fileBase += "file " + std::string(kFiles[f].name) +
                    " size=" + std::to_string(kFiles[f].size) + "\n";
      fileBase += area(2, "copylocal\nfile COPY.ZIP size=16000\n") + "mkdir C:\\LOCAL\n";
      bbs->fileBase(fileBase);
      totals.clear();
      blocksBefore = downloadsBefore = 0;
      if (round.yesterdaysTotals) {
        const Day d = daysBefore(today(), 1);
        writeFile(bbs->dailyTotalsPath(),
                  dailyHeader(d.day, d.month, d.year, 1) + dailyRecord(2, 5020, 1, 0, 9, 99999));
      }
    }

    std::vector<Call> calls;
    std::vector<std::vector<std::string>> expectedBlocks;
    std::vector<std::string> expectedDownloads;
    for (int c = 0; c < kCallers; ++c) {
      for (int k = 0; k < kRunsPerCaller; ++k) {
        Call call;
        call.caller = {callerName(c), callerAddress(c), false};
        call.tag = "S" + std::to_string(c) + std::to_string(k);
        std::vector<std::string> block = {"Unsecure session with " + callerAddress(c) +
                                          ".0 (sysop: Caller " + std::to_string(c + 1) + ")"};
        for (int f : asked(c, k)) {
          call.requests += std::string(kFiles[f].name) + "\n";
          block.push_back("Sent: " + std::string(kFiles[f].name) + " (" +
                          std::to_string(kFiles[f].size) + " bytes)");
          totals[c].first += 1;
          totals[c].second += kFiles[f].size;
          if (f < 4) expectedDownloads.push_back("00001 C:\\A1\\" + std::string(kFiles[f].name));
        }
        call.requests += "NONE.ZIP\n";
        block.push_back("Not found: NONE.ZIP");
        // A copy's name on disk depends on the other runs; checked below.
        for (std::string& line : block)
          if (line.rfind("Sent: COPY.ZIP", 0) == 0) line = "Sent: <COPY>";
        calls.push_back(call);
        expectedBlocks.push_back(block);
      }
    }

    const std::vector<Outcome> outcomes = bbs->runTogether(calls);
    ASSERT_EQ(outcomes.size(), calls.size());

    std::vector<std::string> packets;
    std::vector<std::string> copies;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const Outcome& o = outcomes[i];
      const int c = int(i) / kRunsPerCaller;
      SCOPED_TRACE(calls[i].tag);
      EXPECT_EQ(o.exitCode, 0) << o.console;
      EXPECT_EQ(o.console.find("WARNING"), std::string::npos) << o.console;
      // The packet first, then the files asked for, in the order of the index.
      ASSERT_EQ(o.packets.size(), 1u) << o.responseBytes;
      ASSERT_EQ(o.response.size(), asked(c, int(i) % kRunsPerCaller).size() + 1) << o.responseBytes;
      EXPECT_EQ(o.response[0], "-C:/TEMP/<PKT>");
      for (size_t l = 1; l < o.response.size(); ++l) {
        const std::string& line = o.response[l];
        if (line.rfind("-C:/LOCAL/", 0) == 0) {
          copies.push_back(line.substr(10));
          // The copy is whole where the list names it.
          EXPECT_EQ(readFile(bbs->host("C:\\LOCAL\\" + copies.back())).size(), 16000u);
        } else {
          EXPECT_TRUE(std::regex_match(line, std::regex("\\+C:/A1/F[1-4]\\.ZIP"))) << line;
        }
      }
      // Its own packet, whole, for its own caller.
      packets.push_back(o.packets[0]);
      const std::string packet = readFile(o.packets[0]);
      ASSERT_GT(packet.size(), 95u);
      EXPECT_EQ(le16At(packet, 2), c + 1);  // destination node
      EXPECT_EQ(le16At(packet, 22), 5020);  // destination net
      EXPECT_EQ(packet.substr(92, packet.find('\0', 92) - 92), "Caller " + std::to_string(c + 1));
      EXPECT_EQ(packet.substr(packet.size() - 3), std::string(3, '\0'));
    }
    std::sort(packets.begin(), packets.end());
    EXPECT_EQ(std::unique(packets.begin(), packets.end()), packets.end()) << "a packet shared";
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(std::unique(copies.begin(), copies.end()), copies.end()) << "a copy shared";

    // 32 more blocks, each whole: the lines of one run only, in their order.
    std::vector<std::vector<std::string>> blocks = logBlocks(bbs->activityLog());
    ASSERT_EQ(blocks.size(), blocksBefore + calls.size());
    blocks.erase(blocks.begin(), blocks.begin() + long(blocksBefore));
    blocksBefore += calls.size();
    std::vector<std::string> loggedCopies;
    for (auto& block : blocks)
      for (std::string& line : block)
        if (line.rfind("Sent: COPY.Z", 0) == 0) {
          loggedCopies.push_back(line.substr(6, line.find(' ', 6) - 6));
          EXPECT_EQ(line.substr(line.find(' ', 6)), " (16000 bytes)");
          line = "Sent: <COPY>";
        }
    std::sort(blocks.begin(), blocks.end());
    std::sort(expectedBlocks.begin(), expectedBlocks.end());
    EXPECT_EQ(blocks, expectedBlocks);
    std::sort(loggedCopies.begin(), loggedCopies.end());
    EXPECT_EQ(loggedCopies, copies);

    // One download line for every file sent from the file base.
    std::vector<std::string> downloads = crlfLines(readFile(bbs->host("C:\\TS\\DOWNLOAD.LOG")));
    ASSERT_EQ(downloads.size(), downloadsBefore + expectedDownloads.size() + copies.size());
    downloads.erase(downloads.begin(), downloads.begin() + long(downloadsBefore));
    downloadsBefore += downloads.size();
    for (const std::string& copy : copies) expectedDownloads.push_back("00002 C:\\LOCAL\\" + copy);
    std::sort(downloads.begin(), downloads.end());
    std::sort(expectedDownloads.begin(), expectedDownloads.end());
    EXPECT_EQ(downloads, expectedDownloads);

    // One record per caller, holding exactly the sums of its runs today.
    const std::string daily = bbs->dailyTotals();
    ASSERT_EQ(daily.size(), 8u + 14u * kCallers);
    const Day d = today();
    EXPECT_EQ(daily.substr(0, 8), dailyHeader(d.day, d.month, d.year, kCallers));
    std::map<int, std::pair<unsigned, unsigned>> stored;
    for (int r = 0; r < kCallers; ++r) {
      const size_t at = 8 + 14 * size_t(r);
      EXPECT_EQ(le16At(daily, at), 2);
      EXPECT_EQ(le16At(daily, at + 2), 5020);
      EXPECT_EQ(le16At(daily, at + 6), 0);
      stored[le16At(daily, at + 4) - 1] = {le16At(daily, at + 8), le32At(daily, at + 10)};
    }
    EXPECT_EQ(stored, totals);

    // Nothing of the runs' temporary files or records is left.
    for (const char* dir : {"C:\\TEMP", "C:\\LOCAL", "C:\\OUTBOUND", "C:\\TRQ"})
      EXPECT_EQ(leftovers(bbs->host(dir)), std::vector<std::string>{}) << dir;
  }
}

// A user with read rights only holds TRQTODAY.DAT, the activity log and
// DOWNLOAD.LOG (flock works on a descriptor opened read-only): the run takes
// no longer, a caller who had 2 of 2 files today gets no more, the totals,
// the log block and the download lines are all written.
TEST(ConcurrentRuns, ReaderHoldingTheSharedFilesStallsNothing) {
  Bbs bbs;
  bbs.configure("AVOIDMULTI=Y\nUPDATECOUNTERS=Y\nMAXFILES=2\nFREEFILES=Y\n");
  bbs.fileBase(area(1, "file F1.ZIP size=1000\nfile F2.ZIP size=2000\nfile F3.ZIP size=3000\n") +
               area(2, "free\nfile FREE.ZIP size=500\n"));
  const Caller caller{"Bob_Caller", "2:5020/2", false};
  ASSERT_EQ(bbs.run(Call{"F1.ZIP\nF2.ZIP\n", caller, "FIRST"}).exitCode, 0);
  const std::string totals = bbs.dailyTotals();

  std::vector<int> readers;
  for (const std::string& path :
       {bbs.dailyTotalsPath(), bbs.host("C:\\TRQ\\TRQ.LOG"), bbs.host("C:\\TS\\DOWNLOAD.LOG")}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    readers.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = bbs.run(Call{"F3.ZIP\nFREE.ZIP\n", caller, "SECOND"});
  const auto took = std::chrono::steady_clock::now() - start;
  for (int fd : readers) ::close(fd);

  EXPECT_EQ(o.exitCode, 0) << o.console;
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(o.console.find("arning"), std::string::npos) << o.console;
  EXPECT_EQ(o.response, (std::vector<std::string>{"+C:/A2/FREE.ZIP"}));
  EXPECT_EQ(o.log, (std::vector<std::string>{"Unsecure session with 2:5020/2.0 (sysop: Bob Caller)",
                                             "Sent: FREE.ZIP (500 bytes)",
                                             "Over limit: F3.ZIP (3000 bytes)"}));
  EXPECT_EQ(o.downloads, (std::vector<std::string>{"00002 C:\\A2\\FREE.ZIP"}));
  EXPECT_EQ(bbs.dailyTotals(), totals);  // 2 files, 3000 bytes: nothing that counts was sent
  EXPECT_EQ(totals.substr(8 + 8, 2), std::string("\x02\x00", 2));
}

}  // namespace
}  // namespace trq::test
