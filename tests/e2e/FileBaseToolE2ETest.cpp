// The file-base tool: what it writes is decoded with the same record layout
// that trq2 reads, and the files land where trq2's path mapping puts them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FileBaseFiles.h"
#include "TestSupport.h"

namespace trq::test {
namespace {

// Gives the file's modification time in whole seconds since the epoch. A file that cannot be
// examined yields -1, so a missing file fails the comparison with its expected time instead of
// stopping the test.
long modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return long(st.st_mtime);
}

// Saves the description as base.txt and runs the tool on it with that path as its only argument.
// The environment is taken by value, so the defaults below go into a local copy: drive C becomes
// the directory c of the scratch directory and the time zone is UTC, unless the caller has set
// either one.
RunResult runTool(const TempDir& dir, const std::string& description,
                  std::map<std::string, std::string> env = {}) {
  writeFile(dir / "base.txt", description);
  if (!env.count("TRQ_DRIVE_C")) env["TRQ_DRIVE_C"] = dir / "c";
  if (!env.count("TZ")) env["TZ"] = "UTC";
  return runProgram(fileBaseTool(), {fileBaseTool(), dir / "base.txt"}, dir.path(), env);
}

TEST(FileBaseTool, WritesIndexAreasListingsAndFiles) {
  TempDir dir;
  // Only the root of drive C is made here; the directories below it that the checks look into have
  // to come from the tool.
  makeDirs(dir / "c");
  // Area 2 is left out on purpose, and "AREA" and "Dir" show that keywords are read without regard
  // to case. Areas 1 and 3 name the same listing, so their lines must end up in one file, in the
  // order given here.
  const std::string description =
      "# a comment, then an empty line\n"
      "\n"
      "bbs C:\\TS\n"
      "area 1 General\n"
      "dir C:\\FILES\\GENERAL\n"
      "listing C:\\FILES\\GENERAL\\FILES.BBS\n"
      "free\n"
      "file ALLFILES.TXT size=2100 time=@1709280000 : [12] 03-01-24 List of all files\n"
      "   | second line\n"
      "+third line\n"
      "file README.TXT\n"
      "file Lower.Txt disk=lower.txt time=2024-03-05T14:03:09 :  two spaces kept\n"
      "\n"
      "AREA 3 Utilities\n"
      "Dir C:\\FILES\\UTILS\\\n"
      "listing C:\\FILES\\GENERAL\\FILES.BBS\n"
      "level 10\n"
      "copylocal\n"
      "file UTILS.ARJ size=0 : \n"
      "file GHOST.ZIP disk=no : not on disk\n"
      "file HIDDEN.ZIP index=no size=5 : kept out of the index\n"
      "file QUIET.ZIP listing=no : no listing line\n"
      "text ; a raw listing line\n"
      "text\n"
      "index ORPHAN.ZIP 0\n"
      "index THIRTEENCHARS 9\n"
      "index \"\" 3\n"
      "area 4 Odd flags\n"
      "dir C:\\ODD\n"
      "listing C:\\ODD\\FILES.BBS\n"
      "nolisting\n"
      "flags 0x81\n"
      "free 7\n"
      "level 65535\n"
      "file ODD.ZIP : described, but the listing is not written\n"
      "put C:\\MAGIC\\NEWS.TXT size=70000 time=@1000000000\n"
      "mkdir C:\\INBOUND\\DEEP\n";
  RunResult r = runTool(dir, description);
  ASSERT_EQ(r.exitCode, 0) << r.output;

  std::string rawIndex;
  // The raw bytes are kept beside the decoded records because the padding of a name can only be
  // checked there.
  auto index = readIndex(dir / "c/TS/FILESIDX.TS", &rawIndex);
  struct Entry {
    std::string name;
    uint16_t area;
  };
  // Entries follow the order of the description. HIDDEN.ZIP is absent because of index=no, while
  // GHOST.ZIP is present although disk=no keeps it off the disk. The index lines add records
  // without any file, even for area 9, which no area line defines.
  const std::vector<Entry> expected = {
      {"ALLFILES.TXT", 1}, {"README.TXT", 1},    {"Lower.Txt", 1},
      {"UTILS.ARJ", 3},    {"GHOST.ZIP", 3},     {"QUIET.ZIP", 3},
      {"ORPHAN.ZIP", 0},   {"THIRTEENCHARS", 9}, {"", 3},
      {"ODD.ZIP", 4},
  };
  // Must be an ASSERT: the loop below reads index[i] for every expected entry and would run past
  // the end of a shorter index.
  ASSERT_EQ(index.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(index[i].fileName, expected[i].name) << i;
    EXPECT_EQ(index[i].area, expected[i].area) << i;
  }
  // A 13-character name fills its field: no NUL before the area number.
  EXPECT_EQ(rawIndex.substr(7 * kIndexRecordSize, 13), "THIRTEENCHARS");
  // A short name is NUL-filled.
  EXPECT_EQ(rawIndex.substr(6 * kIndexRecordSize + 10, 3), std::string(3, '\0'));

  std::string rawAreas;
  auto areas = readAreas(dir / "c/TS/FILECFG.TES", &rawAreas);
  // The highest area number sets the count, not the number of area lines: three areas are given,
  // numbered up to 4. Area n is at areas[n - 1].
  ASSERT_EQ(areas.size(), 4u);
  EXPECT_EQ(areas[0].filePath, "C:\\FILES\\GENERAL");
  EXPECT_EQ(areas[0].listingPath, "C:\\FILES\\GENERAL\\FILES.BBS");
  EXPECT_EQ(areas[0].level, 0);
  EXPECT_EQ(areas[0].areaFlags, 0);
  // A bare "free" stores 1; area 4 gives its own value, 7.
  EXPECT_EQ(areas[0].freeArea, 1);
  // The explicit length 8 keeps the NUL after the seven letters in the expected string; without it
  // the string would end at "General".
  EXPECT_EQ(rawAreas.substr(0, 8), std::string("General\0", 8));
  // Area 2 was not given: all zero bytes.
  EXPECT_EQ(rawAreas.substr(kAreaRecordSize, kAreaRecordSize), std::string(kAreaRecordSize, '\0'));
  // The closing backslash is stored as it was written, not trimmed.
  EXPECT_EQ(areas[2].filePath, "C:\\FILES\\UTILS\\");
  EXPECT_EQ(areas[2].level, 10);
  EXPECT_EQ(areas[2].areaFlags, kAreaFlagCopyLocal);
  EXPECT_EQ(areas[2].freeArea, 0);
  EXPECT_EQ(areas[3].areaFlags, 0x81);
  EXPECT_EQ(areas[3].freeArea, 7);
  // 65535 is the largest level accepted; 65536 is among the refused descriptions further down.
  EXPECT_EQ(areas[3].level, 65535);

  // Areas 1 and 3 share one listing, written in CR LF text.
  EXPECT_EQ(readFile(dir / "c/FILES/GENERAL/FILES.BBS"),
            "ALLFILES.TXT [12] 03-01-24 List of all files\r\n"
            "   | second line\r\n"
            "+third line\r\n"
            "Lower.Txt  two spaces kept\r\n"
            "UTILS.ARJ \r\n"
            "GHOST.ZIP not on disk\r\n"
            "HIDDEN.ZIP kept out of the index\r\n"
            "; a raw listing line\r\n"
            "\r\n");
  // The area has a listing path and a described file, yet nolisting keeps the file from being
  // written.
  EXPECT_FALSE(fileExists(dir / "c/ODD/FILES.BBS"));

  // Files on disk: sizes, times, contents, the on-disk name.
  std::string all = readFile(dir / "c/FILES/GENERAL/ALLFILES.TXT");
  EXPECT_EQ(all.size(), 2100u);
  EXPECT_EQ(all.substr(0, 32), "This is ALLFILES.TXT of area 1.\n");
  EXPECT_EQ(modificationTime(dir / "c/FILES/GENERAL/ALLFILES.TXT"), 1709280000);
  EXPECT_EQ(readFile(dir / "c/FILES/GENERAL/README.TXT"), "This is README.TXT of area 1.\n");
  EXPECT_TRUE(fileExists(dir / "c/FILES/GENERAL/lower.txt"));
  EXPECT_FALSE(fileExists(dir / "c/FILES/GENERAL/Lower.Txt"));
  // 2024-03-05T14:03:09 is read as local time, so this number holds only with the UTC zone that
  // runTool sets.
  EXPECT_EQ(modificationTime(dir / "c/FILES/GENERAL/lower.txt"), 1709647389);  // TZ=UTC
  EXPECT_TRUE(fileExists(dir / "c/FILES/UTILS/UTILS.ARJ"));
  EXPECT_EQ(readFile(dir / "c/FILES/UTILS/UTILS.ARJ"), "");
  EXPECT_FALSE(fileExists(dir / "c/FILES/UTILS/GHOST.ZIP"));
  // A size shorter than the standard sentence cuts it: size=5 leaves "This " of "This is
  // HIDDEN.ZIP of area 3."
  EXPECT_EQ(readFile(dir / "c/FILES/UTILS/HIDDEN.ZIP"), "This ");
  // listing=no drops only the line in the listing; the file is still on disk and in the index.
  EXPECT_TRUE(fileExists(dir / "c/FILES/UTILS/QUIET.ZIP"));
  EXPECT_TRUE(fileExists(dir / "c/ODD/ODD.ZIP"));
  EXPECT_EQ(readFile(dir / "c/MAGIC/NEWS.TXT").size(), 70000u);
  EXPECT_EQ(modificationTime(dir / "c/MAGIC/NEWS.TXT"), 1000000000);
  struct stat st {};
  // The parent INBOUND is named nowhere else, so mkdir has to create missing parents too.
  EXPECT_EQ(::stat((dir / "c/INBOUND/DEEP").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(FileBaseTool, MapsPathsLikeTrq2) {
  TempDir dir;
  makeDirs(dir / "c/Files/Utils");  // found without regard to letter case
  makeDirs(dir / "d");
  const std::string description =
      "area 1\n"
      "dir C:\\FILES\\UTILS\n"
      "listing D:/LISTS/UTILS.BBS\n"
      "file A.ZIP : on drive C\n"
      "put " +
      (dir / "host/B.ZIP") + "\n";
  // No bbs line: TESSARAN names the directory, as for trq2.
  RunResult r =
      runTool(dir, description, {{"TRQ_DRIVE_D", dir / "d"}, {"TESSARAN", "D:\\BBS\\TS"}});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fileExists(dir / "c/Files/Utils/A.ZIP"));
  EXPECT_EQ(readFile(dir / "d/LISTS/UTILS.BBS"), "A.ZIP on drive C\r\n");
  // One record, for A.ZIP: a file made by put is not indexed.
  EXPECT_EQ(readIndex(dir / "d/BBS/TS/FILESIDX.TS").size(), 1u);
  EXPECT_EQ(readAreas(dir / "d/BBS/TS/FILECFG.TES").size(), 1u);
  EXPECT_TRUE(fileExists(dir / "host/B.ZIP"));

  // Without TESSARAN the base goes to C:\TS.
  TempDir second;
  makeDirs(second / "c");
  r = runTool(second, "area 2\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readIndex(second / "c/TS/FILESIDX.TS").size(), 0u);
  // Area 1 is not described, but its record is still needed to keep area 2 in second place.
  EXPECT_EQ(readAreas(second / "c/TS/FILECFG.TES").size(), 2u);
}

TEST(FileBaseTool, RefusesFaultyDescriptions) {
  struct Case {
    std::string description;
    std::string message;  // expected in the output, with the line number
  };
  const std::vector<Case> cases = {
      {"area 0\n", ":1: area number"},
      {"area 70000\n", ":1: area number"},
      {"area 1\narea 1\n", ":2: area 1 is defined twice"},
      {"dir C:\\X\n", ":1: dir outside an area"},
      {"file A.ZIP\n", ":1: file outside an area"},
      {"area 1\nfile A.ZIP\n", ":2: file on disk in an area without dir"},
      {"area 1\ndir C:\\X\nfile ABCDEFGHIJKLM\n", ":3: file name longer than 12"},
      {"area 1\ndir C:\\X\nfile A.ZIP size=-1\n", ":3: size in bytes expected"},
      {"area 1\ndir C:\\X\nfile A.ZIP time=2024-13-01\n", ":3: time"},
      {"area 1\ndir C:\\X\nfile A.ZIP colour=red\n", ":3: unknown file option"},
      {"area 1\ndir C:\\X\nfile A.ZIP : text\n", ":3: description in an area without a listing"},
      {"area 1\nlevel 65536\n", ":2: level"},
      {"area 1\nflags 256\n", ":2: flag byte"},
      {"area 1\ndir " + std::string(80, 'X') + "\n", ":2: path longer than 79"},
      {"| continued\n", ":1: continuation line without"},
      {"index A.ZIP\n", ":1: index NAME AREA expected"},
      {"index ABCDEFGHIJKLMN 1\n", ":1: index name longer than 13"},
      {"frobnicate\n", ":1: unknown keyword: frobnicate"},
      {"put C:\\A.TXT size=x\n", ":1: size in bytes expected"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, so that an index found below could only come from this
    // description.
    TempDir dir;
    RunResult r = runTool(dir, c.description);
    EXPECT_EQ(r.exitCode, 1) << c.description;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.description << r.output;
    // Nothing may be written even when valid lines come before the faulty one.
    EXPECT_FALSE(fileExists(dir / "c/TS/FILESIDX.TS")) << c.description;
  }
}

TEST(FileBaseTool, ReportsWhatItCannotWrite) {
  TempDir dir;
  // Drive E: is not mapped, so nothing can be written there.
  RunResult r = runTool(dir, "bbs E:\\TS\narea 1\n");
  // Code 2 means that the description was accepted but writing failed; faults in the description
  // or the command line give 1.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("cannot write E:\\TS\\FILESIDX.TS"), std::string::npos) << r.output;

  r = runProgram(fileBaseTool(), {fileBaseTool()}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("usage: trq2-filebase"), std::string::npos);
  // Calls runProgram directly because runTool would first write the description that has to be
  // missing here.
  r = runProgram(fileBaseTool(), {fileBaseTool(), dir / "missing.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace trq::test
