// The index mode of the file-base tool run as the sysop runs it: a tree of
// directories indexed and then served by trq2 with the descriptions of its
// listings, trq2 runs while the tree is indexed again and again, and the
// command line's exit codes, messages and summary.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FileBaseFiles.h"
#include "RequestSupport.h"

namespace trq::test {
namespace {

// Runs `trq2-filebase index [options] AREAS` on the scratch drive of the BBS.
RunResult indexTree(const Bbs& bbs, const std::string& areas,
                    const std::vector<std::string>& options = {}) {
  const std::string path = bbs.dir() / "AREAS";
  writeFile(path, areas);
  std::vector<std::string> args = {fileBaseTool(), "index"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  return runProgram(fileBaseTool(), args, bbs.dir().path(), bbs.environment);
}

const char* const kAreas =
    "bbs C:\\TS\n"
    "area 1 Utilities\n"
    "  dir C:\\FILES\\UTILS\n"
    "area 2 DOS\n"
    "  dir C:\\FILES\\DOS\n"
    "  listing DESCRIPT.ION\n"
    "  free\n";

TEST(FileBaseIndex, ServesTheIndexedTreeWithItsDescriptions) {
  Bbs bbs;
  writeFile(bbs.host("C:\\FILES\\UTILS\\utils.arj"), std::string(12345, 'u'));
  writeFile(bbs.host("C:\\FILES\\UTILS\\files.bbs"),
            "utils.arj [05] 02-10-24 Archive utilities\r\n"
            "                        | UNARJ and UNZIP in one archive.\r\n");
  writeFile(bbs.host("C:\\FILES\\DOS\\Readme.Txt"), "read me");
  writeFile(bbs.host("C:\\FILES\\DOS\\Long Name.txt"), "");
  writeFile(bbs.host("C:\\FILES\\DOS\\descript.ion"),
            "readme.txt How to request files\r\n\"Long Name.txt\" cannot be served\r\n");
  RunResult r = indexTree(bbs, kAreas);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Long Name.txt: longer than 12 characters, not indexed"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("trq2-filebase: 2 areas, 2 files indexed, 1 name skipped, "),
            std::string::npos)
      << r.output;

  // An area of host paths: trq2 joins them as the host writes them.
  writeFile(bbs.dir() / "host/HOST.ZIP", "on the host");
  r = indexTree(bbs, std::string(kAreas) + "area 3 Host\n  dir " + bbs.dir() / "host" +
                         "\n  listing DESCRIPT.ION\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("trq2-filebase: area 3: listing " + bbs.dir() / "host/DESCRIPT.ION" +
                          " not found; the files have no descriptions\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(", 1 problem with directories or listings, "), std::string::npos)
      << r.output;
  // --strict fails on the listing that is not there.
  const RunResult strict = indexTree(bbs,
                                     std::string(kAreas) + "area 3 Host\n  dir " +
                                         bbs.dir() / "host" + "\n  listing DESCRIPT.ION\n",
                                     {"--strict"});
  EXPECT_EQ(strict.exitCode, 2) << strict.output;

  bbs.configure("REPORT=Always\nUPDATECOUNTERS=Y\n");
  bbs.writeText("C:\\TRQ\\TRQ.TPL", "@SENTFILES@\n");
  Outcome o = bbs.run("UTILS.ZIP\nREADME.TXT\nFILES.BBS\nDESCRIPT.ION\nHOST.ZIP\n");
  ASSERT_EQ(o.exitCode, 0) << o.console;
  EXPECT_EQ(o.response,
            (std::vector<std::string>{"-C:/TEMP/<PKT>", "+C:/FILES/UTILS/utils.arj",
                                      "+C:/FILES/DOS/Readme.Txt", "+C:/host/HOST.ZIP"}));
  EXPECT_EQ(std::vector<std::string>(o.log.begin() + 1, o.log.end()),
            (std::vector<std::string>{"Sent: UTILS.ARJ (12345 bytes)", "Sent: README.TXT (7 bytes)",
                                      "Sent: HOST.ZIP (11 bytes)", "Not found: FILES.BBS",
                                      "Not found: DESCRIPT.ION"}));
  EXPECT_EQ(crlfLines(readFile(bbs.host("C:\\TS\\DOWNLOAD.LOG"))),
            (std::vector<std::string>{"00001 C:\\FILES\\UTILS\\UTILS.ARJ",
                                      "00002 C:\\FILES\\DOS\\README.TXT",
                                      "00003 " + bbs.dir() / "host/HOST.ZIP"}));
  ASSERT_EQ(o.packets.size(), 1u);
  const std::string packet = readFile(o.packets[0]);
  for (const char* text :
       {"UTILS.ARJ        12345  Archive utilities\r", " UNARJ and UNZIP in one archive.\r",
        "README.TXT           7  How to request files\r"})
    EXPECT_NE(packet.find(text), std::string::npos) << text;
}

// Each run of trq2 reads a whole file base while the tool replaces it: the
// file it asks for is the last one in the index.
TEST(FileBaseIndex, RunsDuringReindexingReadAWholeFileBase) {
  Bbs bbs;
  for (int i = 0; i < 6000; ++i)
    writeFile(bbs.host("C:\\FILES\\UTILS\\F" + std::to_string(i) + ".ZIP"), "");
  writeFile(bbs.host("C:\\FILES\\DOS\\LAST.ZIP"), "last");
  ASSERT_EQ(indexTree(bbs, kAreas).exitCode, 0);

  std::atomic<bool> done{false};
  std::atomic<int> indexRuns{0};
  std::string indexFailure;
  std::thread indexer([&] {
    while (!done) {
      RunResult r = runProgram(fileBaseTool(), {fileBaseTool(), "index", "-q", bbs.dir() / "AREAS"},
                               bbs.dir().path(), bbs.environment);
      if (r.exitCode != 0 && indexFailure.empty()) indexFailure = r.output;
      ++indexRuns;
    }
  });
  int runs = 0;
  for (; runs < 40 || indexRuns < 10; ++runs) {
    Outcome o = bbs.run("LAST.ZIP\n");
    EXPECT_EQ(o.exitCode, 0) << o.console;
    EXPECT_EQ(o.response, std::vector<std::string>{"+C:/FILES/DOS/LAST.ZIP"}) << "run " << runs;
    if (::testing::Test::HasFailure() || runs > 400) break;
  }
  done = true;
  indexer.join();
  EXPECT_EQ(indexFailure, "");
  EXPECT_EQ(readIndex(bbs.host("C:\\TS\\FILESIDX.TS")).size(), 6001u);
}

TEST(FileBaseIndex, CommandLine) {
  Bbs bbs;
  writeFile(bbs.host("C:\\FILES\\UTILS\\A.ZIP"), "");
  writeFile(bbs.host("C:\\FILES\\UTILS\\.hidden"), "");
  const std::string oldIndex = readFile(bbs.host("C:\\TS\\FILESIDX.TS"));
  const std::string areas = "bbs C:\\TS\narea 1\n dir C:\\FILES\\UTILS\n";

  // A faulty areas file, a missing one, a wrong command line: code 1.
  RunResult r = indexTree(bbs, "bbs C:\\TS\narea 1\n dir FILES\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("AREAS:3: a path from the root"), std::string::npos) << r.output;
  r = runProgram(fileBaseTool(), {fileBaseTool(), "index", bbs.dir() / "NONE"}, bbs.dir().path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cannot read"), std::string::npos) << r.output;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"index"},
                                               {"index", "--frobnicate", "AREAS"},
                                               {"index", "A", "B"}}) {
    std::vector<std::string> argv = {fileBaseTool()};
    argv.insert(argv.end(), args.begin(), args.end());
    r = runProgram(fileBaseTool(), argv, bbs.dir().path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("trq2-filebase index [-q] [--strict] AREAS"), std::string::npos);
  }

  // --strict: what would be skipped fails the run, which leaves the old base.
  r = indexTree(bbs, areas, {"--strict"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("1 problem reported (--strict)"), std::string::npos) << r.output;
  EXPECT_EQ(readFile(bbs.host("C:\\TS\\FILESIDX.TS")), oldIndex);

  // -q leaves the reports and drops the summary; without a terminal there
  // is no progress line.
  r = indexTree(bbs, areas, {"-q"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output,
            "trq2-filebase: area 1: C:\\FILES\\UTILS\\.hidden: begins with a dot (trq2 never finds "
            "such a file), not indexed\n");
  r = indexTree(bbs, areas);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("trq2-filebase: 1 area, 1 file indexed, 1 name skipped, "),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
  EXPECT_EQ(readIndex(bbs.host("C:\\TS\\FILESIDX.TS")).size(), 1u);
}

}  // namespace
}  // namespace trq::test
