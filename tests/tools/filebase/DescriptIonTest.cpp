// DESCRIPT.ION read into descriptions, and the listing made of them, read
// back the way trq2 reads listings.
#include "filebase/DescriptIon.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestSession.h"
#include "resolve/FileListing.h"

namespace trq::filebase {
namespace {

// Each line of the text tries one rule of the reader. Names come back in upper case without their
// quotes, and blanks after the name are dropped while those at the end of the text stay. A line
// with an unclosed quote, a name over 12 characters and a second line for UTILS.ZIP give no entry.
TEST(DescriptIon, ReadsNamesAndDescriptions) {
  // Byte 04 ends a description. The two characters \n become a line feed only in MULTI.TXT, where
  // C2 follows the 04; in PLAIN.TXT, which has no 04, they stay as written.
  const std::string text =
      "UTILS.ZIP Archive utilities\n"
      "readme.txt    Read me first  \n"
      "\"Long File Name.zip\" a long name\n"
      "\"SPACE .ZIP\" quoted short name\n"
      "\"unclosed.zip no description\n"
      "NODESC.ZIP\n"
      "\n"
      "multi.txt first\\nsecond\\n\\nfourth\x04\xC2\n"
      "plain.txt keeps \\n as written\n"
      "tagged.zip text\x04some other program's data\n"
      "utils.zip a second line for the name is passed over\n"
      "ABCDEFGHIJKLM.ZIP longer than any name that is indexed\n";
  auto d = readDescriptIon(text);
  const std::map<std::string, std::string> expected = {
      {"UTILS.ZIP", "Archive utilities"},
      {"README.TXT", "Read me first  "},
      {"SPACE .ZIP", "quoted short name"},
      {"NODESC.ZIP", ""},
      {"MULTI.TXT", "first\nsecond\n\nfourth"},
      {"PLAIN.TXT", "keeps \\n as written"},
      {"TAGGED.ZIP", "text"},
  };
  using Sorted = std::map<std::string, std::string>;
  // Whole maps are compared, so an entry too many fails as surely as a missing one. The copy into
  // a sorted map makes the order of the reader's own container irrelevant.
  EXPECT_EQ(Sorted(d.begin(), d.end()), expected);
}

TEST(DescriptIon, ListingEntries) {
  // 110 characters and " tail" make 115, which fits a continuation line of 117 after its marker,
  // so the only break falls before these words.
  const std::string words = std::string(110, 'w') + " tail";
  struct Case {
    const char* what;
    std::string name;
    std::string description;
    std::string entry;
  };
  // A line holds at most 118 characters, marker or name included: "A.ZIP " takes 6 and leaves 112,
  // so 113 push one character onto a "+" line. A break at a blank uses up that blank, so of the
  // two after "fits" one stays. A name that begins with "+" gets an empty line before it, which
  // keeps it from reading as a continuation.
  const std::vector<Case> cases = {
      {"one line", "A.ZIP", "Text", "A.ZIP Text\n"},
      {"none", "A.ZIP", "", ""},
      {"several lines", "A.ZIP", "one\n two\n\nfour", "A.ZIP one\n+ two\n+\n+four\n"},
      {"an empty first line", "A.ZIP", "\nsecond", "A.ZIP \n+second\n"},
      {"entry line of 118 characters", "A.ZIP", std::string(112, 'x'),
       "A.ZIP " + std::string(112, 'x') + "\n"},
      {"wrapped at the room", "A.ZIP", std::string(113, 'x'),
       "A.ZIP " + std::string(112, 'x') + "\n+x\n"},
      {"wrapped at the last blank", "A.ZIP", std::string(100, 'x') + " fits  " + words,
       "A.ZIP " + std::string(100, 'x') + " fits \n+" + std::string(110, 'w') + " tail\n"},
      {"a marker begins the name", "+PLUS.ZIP", "Text", "\n+PLUS.ZIP Text\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(listingEntry(c.name, c.description), c.entry) << c.what;
}

// What trq2 gives for each file of a made listing: its description, with
// line feeds only where it was wrapped, and nothing of its neighbours'.
TEST(DescriptIon, MadeListingsReadBackWhole) {
  struct Entry {
    std::string name;
    std::string description;
    std::string readBack;  // what trq2 reads; the description when empty
  };
  std::string sentence;
  for (int i = 0; i < 60; ++i) sentence += "word" + std::to_string(i) + " ";
  sentence.pop_back();
  std::string wrapped = sentence;
  // The places where the listing wraps the sentence.
  for (size_t lineStart = 0, room = 118 - 10; wrapped.size() - lineStart > room; room = 117) {
    size_t cut = wrapped.rfind(' ', lineStart + room);
    wrapped[cut] = '\n';
    lineStart = cut + 1;
  }
  // WIDE.TXT has no blank to break at: 118 less the 9 of "WIDE.TXT " gives 109, then 117 behind a
  // marker, then the remaining 74. The marker name stands between two others, so a mix-up with
  // either neighbour would show.
  const std::vector<Entry> entries = {
      {"FIRST.ZIP", "before the marker name", ""},
      {"+PLUS.ZIP", "a name that begins with a marker", ""},
      {"LONG.TXT", sentence, wrapped},
      {"WIDE.TXT", std::string(300, 'x'),
       std::string(109, 'x') + "\n" + std::string(117, 'x') + "\n" + std::string(74, 'x')},
      {"MULTI.TXT", "one\ntwo", ""},
      {"LAST.ZIP", "after them all", ""},
  };
  test::TestSession t;
  const std::string path = t.dir / "AREA00001.BBS";
  std::string listing;
  for (const Entry& e : entries) listing += listingEntry(e.name, e.description);
  auto out = t.env.open(path, host::Access::Create, host::Share::DenyNone, host::Mode::Text);
  ASSERT_TRUE(out && out->write(listing));
  // The file is closed here so that the text is complete on disk before fileListing opens it by
  // the same path.
  out.reset();
  for (const Entry& e : entries) {
    std::string buffer;
    int n = fileListing(t.s.env, path, e.name, buffer, 2048);
    const std::string& expected = e.readBack.empty() ? e.description : e.readBack;
    EXPECT_EQ(buffer, expected) << e.name;
    EXPECT_EQ(n, int(expected.size())) << e.name;
  }
}

}  // namespace
}  // namespace trq::filebase
