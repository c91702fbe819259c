// The file-base tool's reader of descriptions: the model that each statement
// builds, the description and continuation rules of the listings, the
// capacities of trq2's fields at their edges, and the messages that name the
// faulty line.
#include "filebase/Description.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace trq::filebase {
namespace {

// A description that is read into a fresh model; errors go to `errors`.
struct Parsed {
  explicit Parsed(const std::string& text) : d("base.txt", errors) {
    std::istringstream in(text);
    ok = d.read(in);
  }
  std::ostringstream errors;
  Description d;
  bool ok = false;
};

TEST(Description, StatementsBuildTheModel) {
  Parsed p(
      "bbs D:\\BBS\\TS\n"
      "mkdir C:\\INBOUND\n"
      "area 2 Utilities  \n"
      "dir C:\\FILES\\UTILS\n"
      "listing C:\\FILES\\UTILS\\FILES.BBS\n"
      "level 10\n"
      "copylocal\n"
      "free\n"
      "file UTILS.ARJ size=0x10 time=@1000 : Archive tools\n"
      "file Case.Zip disk=case.zip index=no : on disk only\n"
      "file GHOST.ZIP disk=no listing=no : not listed\n"
      "index ORPHAN.ZIP 0\n"
      "area 5\n"
      "flags 0x81\n"
      "free 7\n"
      "put C:\\MAGIC\\NEWS.TXT size=500\n");
  ASSERT_TRUE(p.ok) << p.errors.str();
  const Description& d = p.d;
  EXPECT_EQ(d.bbsDir, "D:\\BBS\\TS");
  EXPECT_EQ(d.directories, std::vector<std::string>{"C:\\INBOUND"});

  ASSERT_EQ(d.areas.size(), 2u);
  const Area& utils = d.areas.at(2);
  EXPECT_EQ(utils.number, 2u);
  EXPECT_EQ(utils.name, "Utilities");
  EXPECT_EQ(utils.line, 3);
  EXPECT_EQ(utils.record.filePath, "C:\\FILES\\UTILS");
  EXPECT_EQ(utils.record.listingPath, "C:\\FILES\\UTILS\\FILES.BBS");
  EXPECT_EQ(utils.record.level, 10);
  EXPECT_EQ(utils.record.areaFlags, kAreaFlagCopyLocal);
  EXPECT_EQ(utils.record.freeArea, 1);
  const Area& odd = d.areas.at(5);
  EXPECT_EQ(odd.name, "");
  EXPECT_EQ(odd.record.areaFlags, 0x81);
  EXPECT_EQ(odd.record.freeArea, 7);
  EXPECT_EQ(areaRecordCount(d), 5u);

  ASSERT_EQ(d.index.size(), 3u);
  EXPECT_EQ(d.index[0].fileName, "UTILS.ARJ");
  EXPECT_EQ(d.index[0].area, 2);
  EXPECT_EQ(d.index[1].fileName, "GHOST.ZIP");
  EXPECT_EQ(d.index[2].fileName, "ORPHAN.ZIP");
  EXPECT_EQ(d.index[2].area, 0);

  ASSERT_EQ(d.files.size(), 3u);
  EXPECT_EQ(d.files[0].path, "C:\\FILES\\UTILS\\UTILS.ARJ");
  EXPECT_EQ(d.files[0].size, 16);
  EXPECT_EQ(d.files[0].time, 1000);
  EXPECT_EQ(d.files[0].pattern, "This is UTILS.ARJ of area 2.\n");
  EXPECT_EQ(d.files[1].path, "C:\\FILES\\UTILS\\case.zip");
  EXPECT_EQ(d.files[1].size, -1);
  EXPECT_FALSE(d.files[1].time);
  EXPECT_EQ(d.files[1].pattern, "This is Case.Zip of area 2.\n");
  EXPECT_EQ(d.files[2].path, "C:\\MAGIC\\NEWS.TXT");
  EXPECT_EQ(d.files[2].size, 500);
  EXPECT_EQ(d.files[2].pattern, "This is NEWS.TXT.\n");

  ASSERT_EQ(d.listings.size(), 1u);
  EXPECT_EQ(d.listings[0].lines,
            (std::vector<std::string>{"UTILS.ARJ Archive tools", "Case.Zip on disk only"}));
}

TEST(Description, ListingLines) {
  struct Case {
    const char* lines;  // after an area with a listing and a dir
    std::vector<std::string> listing;
  };
  const std::vector<Case> cases = {
      // The text after the lone ':' less one space, kept as written.
      {"file A.ZIP :  two spaces  \n", {"A.ZIP  two spaces  "}},
      {"file A.ZIP :\n", {"A.ZIP "}},
      {"file A.ZIP\n", {}},
      // ':' inside a word is no separator; the first lone one is.
      {"file A.ZIP : a : b\n", {"A.ZIP a : b"}},
      // Continuation lines go in as written, leading blanks included.
      {"file A.ZIP : one\n   | two\n+three\n>four\n", {"A.ZIP one", "   | two", "+three", ">four"}},
      {"text ; raw\n  |more\ntext\n", {"; raw", "  |more", ""}},
      {"text  two\n", {" two"}},
      // Comments and empty lines do not end a description.
      {"file A.ZIP : one\n# note\n\n |two\n", {"A.ZIP one", " |two"}},
  };
  for (const auto& c : cases) {
    Parsed p(std::string("area 1\ndir C:\\A\nlisting C:\\A\\FILES.BBS\n") + c.lines);
    ASSERT_TRUE(p.ok) << c.lines << p.errors.str();
    std::vector<std::string> lines =
        p.d.listings.empty() ? std::vector<std::string>{} : p.d.listings[0].lines;
    EXPECT_EQ(lines, c.listing) << c.lines;
  }
}

TEST(Description, AreasShareAListingNamedInAnyCase) {
  Parsed p(
      "area 1\ndir C:\\A\nlisting C:\\FILES.BBS\nfile A.ZIP : in one\n"
      "area 2\ndir C:\\B\nlisting c:\\files.bbs\nfile B.ZIP : in two\n"
      "area 3\ndir C:\\C\nlisting C:\\OTHER.BBS\nnolisting\nfile C.ZIP : not written\n");
  ASSERT_TRUE(p.ok) << p.errors.str();
  ASSERT_EQ(p.d.listings.size(), 1u);
  EXPECT_EQ(p.d.listings[0].path, "C:\\FILES.BBS");
  EXPECT_EQ(p.d.listings[0].lines, (std::vector<std::string>{"A.ZIP in one", "B.ZIP in two"}));
  // The record still names the listing that is not written.
  EXPECT_EQ(p.d.areas.at(3).record.listingPath, "C:\\OTHER.BBS");
}

TEST(Description, CapacitiesOfTrq2sFields) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::string area = "area 1\ndir C:\\A\n";
  const std::vector<Case> cases = {
      // The bbs directory is taken as trq2 takes TESSARAN: shorter than 116.
      {"bbs " + std::string(115, 'B') + "\n", true},
      {"bbs " + std::string(116, 'B') + "\n", false},
      // Paths in an area record: 79 characters and the NUL.
      {"area 1\ndir " + std::string(79, 'D') + "\n", true},
      {"area 1\ndir " + std::string(80, 'D') + "\n", false},
      {"area 1\nlisting " + std::string(80, 'L') + "\n", false},
      // Index names: 12 characters from a file line, 13 from an index line.
      {area + "file " + std::string(12, 'F') + "\n", true},
      {area + "file " + std::string(13, 'F') + "\n", false},
      {"index " + std::string(13, 'I') + " 1\n", true},
      {"index " + std::string(14, 'I') + " 1\n", false},
      // Numbers at the ends of their fields.
      {"area 65535\n", true},
      {"area 65536\n", false},
      {"area 0\n", false},
      {"area -1\n", false},
      {"area 99999999999999999999\n", false},
      {"index A 0\n", true},
      {"index A -1\n", false},
      {"area 1\nlevel -1\n", false},
      {"area 1\nlevel 99999999999999999999\n", false},
      {"area 1\nflags 0xFFFFFFFFFFFFFFFFFFFF\n", false},
      {area + "file A size=-1\n", false},
      {area + "file A size=99999999999999999999\n", false},
      {area + "file A time=@-1\n", false},
      {"area 1\nlevel 65535\n", true},
      {"area 1\nlevel 65536\n", false},
      {"area 1\nflags 0xff\n", true},
      {"area 1\nflags 0x100\n", false},
      {"area 1\nfree 255\n", true},
      {"area 1\nfree 256\n", false},
      {"index A 65535\n", true},
      {"index A 65536\n", false},
      {area + "file A size=2147483647\n", true},
      {area + "file A size=2147483648\n", false},
      {area + "file A time=@4294967295\n", true},
      {area + "file A time=@4294967296\n", false},
  };
  for (const auto& c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(p.ok, c.ok) << c.text << p.errors.str();
  }
  // An area's name is cut to the 79 characters of its field.
  Parsed named("area 1 " + std::string(100, 'N') + "\n");
  ASSERT_TRUE(named.ok);
  EXPECT_EQ(named.d.areas.at(1).name, std::string(79, 'N'));
  // A 13-character index name is kept whole; "" is the empty name.
  Parsed full("index THIRTEENCHARS 9\nindex \"\" 3\n");
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.d.index[0].fileName, "THIRTEENCHARS");
  EXPECT_EQ(full.d.index[1].fileName, "");
}

TEST(Description, TimesInEveryForm) {
  // Local times: compared with each other, so that the host's zone does not matter.
  Parsed p(
      "area 1\ndir C:\\A\n"
      "file A time=2024-01-05\n"
      "file B time=2024-01-05T00:00\n"
      "file C time=2024-01-05T00:00:01\n"
      "file D time=2024-01-05T14:03:09\n"
      "put C:\\E time=@0\n");
  ASSERT_TRUE(p.ok) << p.errors.str();
  ASSERT_EQ(p.d.files.size(), 5u);
  int64_t day = *p.d.files[0].time;
  EXPECT_EQ(*p.d.files[1].time, day);
  EXPECT_EQ(*p.d.files[2].time, day + 1);
  EXPECT_EQ(*p.d.files[3].time, day + 14 * 3600 + 3 * 60 + 9);
  EXPECT_EQ(*p.d.files[4].time, 0);

  for (const char* bad :
       {"2024-1-05", "2024-01-05T14", "2024-01-05T14:03:09Z", "2024-00-05", "2024-01-32",
        "2024-01-05T24:00", "1969-12-31", "@", "@-1", "yesterday"}) {
    Parsed q(std::string("area 1\ndir C:\\A\nfile A time=") + bad + "\n");
    EXPECT_FALSE(q.ok) << bad;
  }
}

TEST(Description, MessagesNameTheSourceAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"area 1\n\n# comment\narea 1 again\n",
       "base.txt:4: area 1 is defined twice (first in line 1)\n"},
      {"bbs\n", "base.txt:1: a path is missing\n"},
      {"area 1\ndir C:\\A\nfile A.ZIP :x\n", "base.txt:3: unknown file option: :x\n"},
      {"area 1\ndir C:\\A\nfile A disk=\n", "base.txt:3: unknown file option: disk=\n"},
      {"area 1\ndir C:\\A\nlisting C:\\L\nfile A : x\nlisting C:\\M\n| more\n",
       "base.txt:6: continuation line without a file or text line before it\n"},
      {"area 1\ntext x\n", "base.txt:2: text line outside an area with a listing\n"},
      {"put C:\\A.TXT colour=red\n", "base.txt:1: unknown put option: colour=red\n"},
      {"index A 1 2\n", "base.txt:1: index NAME AREA expected\n"},
      {"bbs " + std::string(116, 'B') + "\n",
       "base.txt:1: path longer than 115 characters: " + std::string(116, 'B') + "\n"},
  };
  for (const auto& c : cases) {
    Parsed p(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.errors.str(), c.message) << c.text;
  }
}

TEST(Description, ReadingStopsAtTheFirstFaultyLine) {
  Parsed p("area 1\ndir C:\\A\nfile A.ZIP\nfrobnicate\nfile B.ZIP\n");
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.errors.str(), "base.txt:4: unknown keyword: frobnicate\n");
  ASSERT_EQ(p.d.index.size(), 1u);
  EXPECT_EQ(p.d.index[0].fileName, "A.ZIP");
}

TEST(JoinPath, OneSeparatorBetween) {
  EXPECT_EQ(joinPath("C:\\TS", "FILESIDX.TS"), "C:\\TS\\FILESIDX.TS");
  EXPECT_EQ(joinPath("C:\\TS\\", "FILESIDX.TS"), "C:\\TS\\FILESIDX.TS");
  EXPECT_EQ(joinPath("/srv/ts/", "FILESIDX.TS"), "/srv/ts/FILESIDX.TS");
  EXPECT_EQ(joinPath("", "FILESIDX.TS"), "FILESIDX.TS");
}

}  // namespace
}  // namespace trq::filebase
