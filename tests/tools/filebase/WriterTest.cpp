// The file-base tool's writer: the bytes of FILESIDX.TS and FILECFG.TES, the
// BBS directory it chooses, the files it fills, and what it does when a file
// cannot be written.
#include "filebase/Writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestSupport.h"

namespace trq::filebase {
namespace {

using test::readFile;
using test::TempDir;
using test::TestEnv;

Description parsed(const std::string& text, std::ostream& errors) {
  Description d("base.txt", errors);
  std::istringstream in(text);
  EXPECT_TRUE(d.read(in)) << text;
  return d;
}

TEST(WriterBytes, IndexRecordsInTheirOrder) {
  std::ostringstream errors;
  Description d = parsed(
      "area 3\ndir C:\\A\nfile UTILS.ARJ\nindex THIRTEENCHARS 258\nindex \"\" 65535\n", errors);
  using namespace std::string_literals;
  EXPECT_EQ(indexBytes(d),
            "UTILS.ARJ\0\0\0\0\x03\x00"s  // NUL-filled name, area 3
            "THIRTEENCHARS\x02\x01"s      // 13 characters fill the field: no NUL
            "\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff"s);
  EXPECT_EQ(indexBytes(parsed("", errors)), "");
}

TEST(WriterBytes, AreaRecordsUpToTheHighestArea) {
  std::ostringstream errors;
  Description d =
      parsed("area 3 " + std::string(90, 'N') +
                 "\ndir C:\\FILES\\UTILS\nlisting C:\\L.BBS\nlevel 258\nflags 0x81\nfree\n"
                 "area 1 General\n",
             errors);
  std::string bytes = areaBytes(d);
  ASSERT_EQ(bytes.size(), 3 * kAreaRecordSize);
  std::string general(kAreaRecordSize, '\0');
  general.replace(0, 7, "General");
  EXPECT_EQ(bytes.substr(0, kAreaRecordSize), general);
  // Area 2 was not given: all zero bytes.
  EXPECT_EQ(bytes.substr(kAreaRecordSize, kAreaRecordSize), std::string(kAreaRecordSize, '\0'));
  std::string utils(kAreaRecordSize, '\0');
  utils.replace(0, 79, std::string(79, 'N'));  // the name, cut to leave its NUL
  utils.replace(80, 8, "C:\\L.BBS");
  utils.replace(160, 14, "C:\\FILES\\UTILS");
  utils[240] = 2;  // level 258, little-endian
  utils[241] = 1;
  utils[246] = char(0x81);
  utils[252] = 1;
  EXPECT_EQ(bytes.substr(2 * kAreaRecordSize), utils);
  EXPECT_EQ(areaBytes(parsed("", errors)), "");
}

TEST(WriterBytes, ListingLinesEndInLineFeeds) {
  EXPECT_EQ(listingText(Listing{"L", {"A.ZIP one", "", "  | two"}}), "A.ZIP one\n\n  | two\n");
  EXPECT_EQ(listingText(Listing{"L", {}}), "");
}

TEST(BbsDirectory, BbsLineThenTessaranThenTheDefault) {
  struct Case {
    const char* description;
    std::optional<std::string> tessaran;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"bbs D:\\TS\n", "E:\\OTHER", "D:\\TS"},
      {"", "E:\\OTHER", "E:\\OTHER"},
      {"", std::string(115, 'T'), std::string(115, 'T')},
      // Taken as trq2 takes it: not when it is 116 characters or more, nor empty.
      {"", std::string(116, 'T'), "C:\\TS"},
      {"", "", "C:\\TS"},
      {"", std::nullopt, "C:\\TS"},
  };
  for (const auto& c : cases) {
    TestEnv env;
    env.variables["TESSARAN"] = c.tessaran;
    std::ostringstream errors;
    EXPECT_EQ(bbsDirectory(parsed(c.description, errors), env), c.expected) << c.description;
  }
}

TEST(Writer, FilesAreFilledWithTheirPatternAndGetTheirTimes) {
  TempDir dir;
  TestEnv env;
  std::ostringstream errors;
  Writer w(env, errors);
  const std::string pattern = "This is BIG.ZIP of area 1.\n";
  // Larger than the writer's block, and not a whole number of patterns.
  ASSERT_TRUE(w.writeDiskFile(DiskFile{dir / "a/b/BIG.ZIP", 200001, 1234567, pattern}));
  std::string expected;
  while (expected.size() < 200001) expected += pattern;
  expected.resize(200001);
  EXPECT_EQ(readFile(dir / "a/b/BIG.ZIP"), expected);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a/b/BIG.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567);

  ASSERT_TRUE(w.writeDiskFile(DiskFile{dir / "ONE.TXT", -1, std::nullopt, pattern}));
  EXPECT_EQ(readFile(dir / "ONE.TXT"), pattern);
  ASSERT_TRUE(w.writeDiskFile(DiskFile{dir / "EMPTY.TXT", 0, std::nullopt, pattern}));
  EXPECT_TRUE(test::fileExists(dir / "EMPTY.TXT"));
  EXPECT_EQ(readFile(dir / "EMPTY.TXT"), "");
  EXPECT_EQ(errors.str(), "");
}

TEST(Writer, WritesEveryPartAndTheBaseLast) {
  TempDir dir;
  const std::string description = "mkdir " + dir / "IN\\DEEP" + "\n" +
                                  "area 1\n"
                                  "dir " +
                                  dir / "FILES" + "\n" + "listing " + dir / "FILES/FILES.BBS" +
                                  "\n" +
                                  "file A.ZIP size=3 : first\n"
                                  "put " +
                                  dir / "MAGIC/NEWS.TXT" + "\n";
  std::ostringstream errors;
  Description d = parsed(description, errors);
  {
    TestEnv env;
    Writer w(env, errors);
    ASSERT_TRUE(w.write(d, dir / "TS")) << errors.str();
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(readFile(dir / "FILES/A.ZIP"), "Thi");
    EXPECT_EQ(readFile(dir / "MAGIC/NEWS.TXT"), "This is NEWS.TXT.\n");
    EXPECT_EQ(readFile(dir / "FILES/FILES.BBS"), "A.ZIP first\r\n");
    EXPECT_EQ(readFile(dir / "TS/FILESIDX.TS"), indexBytes(d));
    EXPECT_EQ(readFile(dir / "TS/FILECFG.TES"), areaBytes(d));
    struct stat st {};
    EXPECT_EQ(::stat((dir / "IN/DEEP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The index and the area file are written after everything else, each
    // under a temporary name that is gone once it is in place.
    ASSERT_GE(env.opened.size(), 2u);
    EXPECT_EQ(env.opened[env.opened.size() - 2], dir / "TS\\FILESIDX.TS.new");
    EXPECT_EQ(env.opened.back(), dir / "TS\\FILECFG.TES.new");
    EXPECT_EQ(test::filesIn(dir / "TS"), (std::vector<std::string>{"FILECFG.TES", "FILESIDX.TS"}));
  }

  // A listing that cannot be written stops the writer before the base, with
  // the path text and the host path in the message.
  TempDir second;
  Description again =
      parsed("area 1\ndir " + second / "F" + "\nlisting " + second / "L.BBS" + "\nfile A.ZIP : x\n",
             errors);
  TestEnv env;
  env.refuseOpen = [](std::string_view path) { return path.ends_with("L.BBS.new"); };
  std::ostringstream refused;
  EXPECT_FALSE(Writer(env, refused).write(again, second / "TS"));
  EXPECT_EQ(refused.str(),
            "trq2-filebase: cannot write " + second / "L.BBS" + " (" + second / "L.BBS" + ")\n");
  EXPECT_TRUE(test::fileExists(second / "F/A.ZIP"));
  EXPECT_FALSE(test::fileExists(second / "TS/FILESIDX.TS"));
  EXPECT_FALSE(test::fileExists(second / "TS/FILECFG.TES"));
}

TEST(Writer, DirectoriesLevelByLevel) {
  TestEnv env;
  std::ostringstream errors;
  // Drive Q: is not mapped: the calls are recorded and fail harmlessly (the
  // drive itself among them). A final separator asks for the last level once
  // more.
  Writer(env, errors).makeDirectories("Q:\\A/B\\C\\");
  EXPECT_EQ(env.madeDirectories,
            (std::vector<std::string>{"Q:", "Q:\\A", "Q:\\A/B", "Q:\\A/B\\C", "Q:\\A/B\\C\\"}));
}

}  // namespace
}  // namespace trq::filebase
