// The file base in the setup check: the entries that are not on disk (the
// first few, then the count), entries without an area record, the areas'
// directories, levels and listings, and records cut short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "CheckSystem.h"

namespace trq::check {
namespace {

TEST(FileBaseCheck, EntriesNotOnDiskAndWithoutAreaRecord) {
  CheckSystem system;
  std::string base =
      "bbs C:\\TS\n"
      "area 1 Files\n"
      "dir C:\\FILES\\\n"  // a backslash at its end: a match's path gets no second one
      "listing C:\\FILES\\FILES.BBS\n"
      "file UP.ZIP disk=up.zip size=5 : on disk in lower case\n";
  for (int k = 1; k <= 7; ++k) base += "file GONE" + std::to_string(k) + ".ZIP disk=no : gone\n";
  base +=
      "index ORPHAN.ZIP 0\n"
      "index FAR.ZIP 9\n"
      "area 2 Empty\n"
      "dir C:\\EMPTY\n"
      "area 3 Odd listing\n"
      "dir C:\\FILES\n"
      "listing E:\\LISTS\\FILES.BBS\nnolisting\n"
      "level 20\n"
      "file ODD.ZIP size=1 : odd\n";
  system.writeBase(base);
  system.configure("MAXLEVEL=10\nMAXLEVEL_SECURE=30\n");
  {
    std::ofstream index(system.c("TS/FILESIDX.TS"), std::ios::app | std::ios::binary);
    index << "abc";  // a record cut short
  }
  const Findings findings = system.check();
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "FILESIDX.TS", ": 11 entries"));
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "FILESIDX.TS",
                          "ends in 3 bytes that are not a whole record of 15: passed over"));
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "FILECFG.TES",
                          ": 3 areas, 2 of them with files in the index"));
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "FILECFG.TES",
                          "1 area has no files in the index and is not looked at"));
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "FILESIDX.TS",
                          "2 entries name an area that FILECFG.TES has no record of (it has 3), so "
                          "they are never sent: ORPHAN.ZIP (area 0), FAR.ZIP (area 9)"));
  // The first five by name, then the count; UP.ZIP is found as up.zip.
  for (int k = 1; k <= 5; ++k)
    EXPECT_TRUE(findingWith(findings, Verdict::Warning, "FILESIDX.TS",
                            "GONE" + std::to_string(k) +
                                ".ZIP (area 1) is not on disk: "
                                "C:\\FILES\\GONE" +
                                std::to_string(k) + ".ZIP"));
  EXPECT_FALSE(findingWith(findings, Verdict::Warning, "FILESIDX.TS", "GONE6.ZIP"));
  EXPECT_FALSE(findingWith(findings, Verdict::Warning, "FILESIDX.TS", "UP.ZIP"));
  EXPECT_TRUE(
      findingWith(findings, Verdict::Warning, "FILESIDX.TS",
                  "7 entries in all name a file that is not on disk; the first 5 are above"));
  EXPECT_TRUE(
      findingWith(findings, Verdict::Ok, "area 3", "level 20 (searched for Secure only), 1 file"))
      << notOk(findings);
  EXPECT_TRUE(
      findingWith(findings, Verdict::Warning, "area 3",
                  "the listing E:\\LISTS\\FILES.BBS (drive E: is not mapped: TRQ_DRIVE_E is "
                  "not set) cannot be read"));
}

TEST(FileBaseCheck, AnAreaDirectoryThatIsMissing) {
  CheckSystem system;
  system.writeBase(
      "bbs C:\\TS\narea 1 Gone\ndir C:\\GONE\nlisting C:\\GONE.BBS\nnolisting\nfile A.ZIP disk=no\n"
      "file B.ZIP disk=no\n");
  ASSERT_EQ(::rmdir(system.c("GONE").c_str()), 0);
  const Findings findings = system.check();
  EXPECT_TRUE(findingWith(findings, Verdict::Error, "area 1",
                          "the directory C:\\GONE (" + system.c("GONE") +
                              ") does not exist: none of its 2 files can be sent"))
      << notOk(findings);
  // Its entries are told once, with the area, not one by one.
  EXPECT_FALSE(findingWith(findings, Verdict::Warning, "FILESIDX.TS", "A.ZIP"));
  // No file of it is sent, so trq2 never opens its listing and never says so.
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "area 1",
                          "the listing C:\\GONE.BBS (" + system.c("GONE.BBS") +
                              ") cannot be read either; it does not exist"))
      << notOk(findings);
  for (const Finding& f : findings.all())
    EXPECT_EQ(f.text.find("can't open file listing"), std::string::npos) << f.text;
}

}  // namespace
}  // namespace trq::check
