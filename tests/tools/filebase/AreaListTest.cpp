// The areas file of the index mode: every statement read into its area, the
// listing forms, and the faulty files that are refused with their line.
#include "filebase/AreaList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace trq::filebase {
namespace {

// Feeds areas files as text to AreaList::read() and looks at the public fields it fills, or at the
// errors it writes to the stream given to the constructor. One long input covers the accepted
// forms, and a table of short ones covers the refusals. The example file must be readable too, and
// the last test pins the path helpers on whose rules absolute DOS and Unix paths depend.
TEST(AreaList, ReadsAreasInTheirOrder) {
  // The input varies more than the values: BBS and Level show that keywords are read in any case,
  // lines are indented with blanks, tabs or not at all, and area 3 stands before area 1.
  std::istringstream in(
      "# the file base\n"
      "BBS /srv/fido/ts\n"
      "\n"
      "area 3 Utilities and tools\n"
      "  dir /srv/files/utils/\n"
      "  Level 10\n"
      "  free\n"
      "  copylocal\n"
      "area 1\n"
      "\tdir C:\\FILES\\NEW\\\n"
      "\tlisting descript.ion\n"
      "\trecurse 100-199\n"
      "area 2\n"
      "  dir D:\\CD\n"
      "  listing D:\\LISTS\\CD.BBS\n"
      "area 4\n"
      "  dir C:\\\n"
      "  listing none\n"
      "area 5\n"
      "  dir /srv/dos\n"
      "  listing /srv/lists/DESCRIPT.ION\n"
      "area 6\n"
      "  dir /\n"
      "  listing INDEX.TXT\n");
  std::ostringstream errors;
  // The first argument is only the name that messages begin with; the text comes from the stream
  // given to read().
  AreaList list("AREAS", errors);
  ASSERT_TRUE(list.read(in)) << errors.str();
  EXPECT_EQ(list.bbsDir, "/srv/fido/ts");
  ASSERT_EQ(list.areas.size(), 6u);

  // The areas are kept in the order of the file and not by number, so index 0 is area 3.
  const AreaSpec& utils = list.areas[0];
  EXPECT_EQ(utils.number, 3u);
  EXPECT_EQ(utils.name, "Utilities and tools");
  EXPECT_EQ(utils.dir, "/srv/files/utils");  // the separator at the end goes
  EXPECT_EQ(utils.listingKind, ListingKind::InPlace);
  EXPECT_EQ(utils.listingName, "FILES.BBS");  // the default
  // An empty listingPath means that the listing is a name inside the area's directory; area 2
  // below gives a full path and has it set.
  EXPECT_EQ(utils.listingPath, "");
  EXPECT_EQ(utils.level, 10);
  EXPECT_TRUE(utils.free);
  EXPECT_TRUE(utils.copyLocal);
  // Zero stands for an area without a recurse statement, which is possible because area numbers
  // begin at 1.
  EXPECT_EQ(utils.recurseFirst, 0u);
  // The line of the area statement, with the comment and the empty line before it counted.
  EXPECT_EQ(utils.line, 4);

  const AreaSpec& fresh = list.areas[1];
  EXPECT_EQ(fresh.dir, "C:\\FILES\\NEW");
  // The kind is recognised from the name in any case, while listingName keeps the spelling of the
  // file.
  EXPECT_EQ(fresh.listingKind, ListingKind::DescriptIon);
  EXPECT_EQ(fresh.listingName, "descript.ion");
  EXPECT_EQ(fresh.recurseFirst, 100u);
  EXPECT_EQ(fresh.recurseLast, 199u);
  EXPECT_FALSE(fresh.free);
  EXPECT_EQ(fresh.level, 0);

  EXPECT_EQ(list.areas[2].listingKind, ListingKind::InPlace);
  EXPECT_EQ(list.areas[2].listingPath, "D:\\LISTS\\CD.BBS");
  EXPECT_EQ(list.areas[3].dir, "C:\\");  // a drive's root keeps its separator
  EXPECT_EQ(list.areas[3].listingKind, ListingKind::None);
  // For a full path the last component decides the kind, so this is DescriptIon although CD.BBS in
  // area 2 is InPlace.
  EXPECT_EQ(list.areas[4].listingKind, ListingKind::DescriptIon);
  EXPECT_EQ(list.areas[4].listingPath, "/srv/lists/DESCRIPT.ION");
  EXPECT_EQ(list.areas[5].dir, "/");
  EXPECT_EQ(list.areas[5].listingName, "INDEX.TXT");
}

TEST(AreaList, RefusesFaultyFiles) {
  struct Case {
    std::string text;
    std::string message;  // expected in the errors, with the line number
  };
  const std::string bbs = "bbs /ts\n";
  const std::vector<Case> cases = {
      {"area 1\n  dir /a\n", "AREAS:0: no bbs line"},
      {bbs + "area 0\n", ":2: area number 1 to 65535"},
      {bbs + "area 65536\n", ":2: area number 1 to 65535"},
      {bbs + "dir /a\n", ":2: dir outside an area"},
      {bbs + "area 1\n", ":2: area 1 has no dir"},
      {bbs + "area 1\n dir /a\narea 1\n dir /b\n",
       ":4: area number 1 is given twice (lines 2 and 4)"},
      {bbs + "area 5\n dir /a\n recurse 10-20\narea 15\n dir /b\n",
       ":5: area number 15 is given twice (lines 2 and 5)"},
      {bbs + "area 5\n dir /a\n recurse 1-9\n", ":2: area number 5 is given twice"},
      {bbs + "area 1\n dir /a\n recurse 10-20\narea 2\n dir /b\n recurse 20-30\n",
       "area number 20 is given twice"},
      {bbs + "area 1\n dir /a\n recurse 20-10\n", ":4: recurse FIRST-LAST expected"},
      {bbs + "area 1\n dir /a\n recurse 10\n", ":4: recurse FIRST-LAST expected"},
      {bbs + "area 1\n dir /a\n listing /l/FILES.BBS\n recurse 10-20\n",
       ":2: area 1: a recursing area takes a listing name"},
      {bbs + "area 1\n dir files/utils\n", ":3: a path from the root"},
      {bbs + "area 1\n dir C:FILES\n", ":3: a path from the root"},
      {bbs + "area 1\n dir /" + std::string(79, 'd') + "\n", ":3: path longer than 79"},
      {bbs + "area 1\n dir /a\n listing /" + std::string(79, 'l') + "\n",
       ":4: path longer than 79"},
      {"bbs /" + std::string(65, 'b') + "\n", ":1: path longer than 65"},
      {bbs + "area 1\n dir\n", ":3: a path is missing"},
      {bbs + "area 1\n listing\n", ":3: listing FILES.BBS, DESCRIPT.ION, none or a path"},
      {bbs + "area 1\n level 65536\n", ":3: level 0 to 65535"},
      {bbs + "area 1\n free 1\n", ":3: free takes no value"},
      {bbs + "area 1\n flags 3\n", ":3: unknown keyword: flags"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::ostringstream errors;
    AreaList list("AREAS", errors);
    EXPECT_FALSE(list.read(in)) << c.text;
    // Looks for a part of the output, so a row may leave out the source name or the end of the
    // message.
    EXPECT_NE(errors.str().find(c.message), std::string::npos) << c.text << errors.str();
  }
  // A DESCRIPT.ION that is only read here may lie on a path of any length.
  std::istringstream in(bbs + "area 1\n dir /a\n listing /" + std::string(100, 'l') +
                        "/DESCRIPT.ION\n");
  std::ostringstream errors;
  AreaList list("AREAS", errors);
  // The path has 1 + 100 + 13 = 114 characters, well over the 79 that refused the listing in the
  // table above.
  EXPECT_TRUE(list.read(in)) << errors.str();
}

// Keeps the shipped example valid; a change to its bbs line or its number of areas has to be made
// here as well.
TEST(AreaList, TheExampleIsRead) {
  std::ifstream in(test::sourceDir() + "/examples/areas.txt");
  std::ostringstream errors;
  AreaList list("examples/areas.txt", errors);
  ASSERT_TRUE(list.read(in)) << errors.str();
  EXPECT_EQ(list.bbsDir, "/srv/fido/ts");
  EXPECT_EQ(list.areas.size(), 6u);
}

TEST(AreaList, PathsKeepTheirOwnSeparator) {
  EXPECT_EQ(joinWithSeparatorOf("/srv/files", "A.ZIP"), "/srv/files/A.ZIP");
  EXPECT_EQ(joinWithSeparatorOf("C:\\FILES", "A.ZIP"), "C:\\FILES\\A.ZIP");
  // The drive letter decides and not the slashes already in the path, so the result is mixed.
  EXPECT_EQ(joinWithSeparatorOf("C:/FILES", "A.ZIP"), "C:/FILES\\A.ZIP");
  EXPECT_EQ(joinWithSeparatorOf("/", "A.ZIP"), "/A.ZIP");
  EXPECT_EQ(joinWithSeparatorOf("C:\\", "A.ZIP"), "C:\\A.ZIP");
  EXPECT_TRUE(isRootedPath("/a"));
  EXPECT_TRUE(isRootedPath("c:\\a"));
  EXPECT_FALSE(isRootedPath("a/b"));
  // A drive without a separator means the current directory of that drive, the reason why "dir
  // C:FILES" is refused above.
  EXPECT_FALSE(isRootedPath("C:"));
}

}  // namespace
}  // namespace trq::filebase
