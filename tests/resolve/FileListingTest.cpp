// File descriptions from the area listings: the tokens before a
// description, continuation lines, long lines and a listing that is missing;
// and the look-ups of a scan answered together, each listing read once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestSupport.h"
#include "resolve/FileListing.h"
#include "run/Session.h"

namespace trq {
namespace {

using namespace std::string_literals;

using test::TempDir;
using test::TestEnv;
using test::writeFile;

class ListingTest : public ::testing::Test {
 protected:
  // Looks fileName up in a listing holding the bytes; the buffer starts as
  // "UNCHANGED" so that a lookup that finds nothing can be told apart.
  int lookUp(const std::string& bytes, const std::string& fileName, size_t bufferSize = 2048) {
    writeFile(path, bytes);
    buffer = "UNCHANGED";
    return fileListing(s.env, path, fileName, buffer, bufferSize);
  }
  TempDir dir;
  std::string path = dir / "FILES.BBS";
  TestEnv env;
  Session s{env};
  std::string buffer;
};

TEST_F(ListingTest, TokenRulesAndEntryLines) {
  const std::string a118(109, 'a');  // fills an entry line "FILE.ZIP " to 118 characters
  struct Case {
    const char* what;
    std::string listing;
    std::string name;
    std::string description;  // "UNCHANGED": not found
    size_t bufferSize = 2048;
  };
  const std::vector<Case> cases = {
      {"size then date", "FILE.ZIP 512 01-01-97 A fine file\n", "FILE.ZIP", "A fine file"},
      {"counter and long date", "FILE.ZIP [03] 01/02/1997 Tools\n", "FILE.ZIP", "Tools"},
      {"mixed date separators", "FILE.ZIP 01/02-97 Tools\n", "FILE.ZIP", "Tools"},
      {"four-digit counter", "FILE.ZIP [1234] Text\n", "FILE.ZIP", "Text"},
      {"size before a space", "FILE.ZIP 512  01-01-97 Text\n", "FILE.ZIP", "512  01-01-97 Text"},
      {"one-digit counter", "FILE.ZIP [5] Text\n", "FILE.ZIP", "[5] Text"},
      {"five-digit counter", "FILE.ZIP [12345] Text\n", "FILE.ZIP", "[12345] Text"},
      {"two-digit size", "FILE.ZIP 12 345 Text\n", "FILE.ZIP", "12 345 Text"},
      {"size before a word", "FILE.ZIP 123 456 Text\n", "FILE.ZIP", "456 Text"},
      {"ten digits are no size", "FILE.ZIP 1234567890 123 Text\n", "FILE.ZIP",
       "1234567890 123 Text"},
      {"bad date", "FILE.ZIP 1-01-970 Text\n", "FILE.ZIP", "1-01-970 Text"},
      {"last token never passed over", "FILE.ZIP 01-01-97\n", "FILE.ZIP", "01-01-97"},
      {"empty tokens", "FILE.ZIP    Text  more\n", "FILE.ZIP", "Text  more"},
      {"any letter case", "file.zip Text\n", "FILE.ZIP", "Text"},
      {"CR LF lines", "OTHER.ZIP x\r\nFILE.ZIP Text\r\n", "FILE.ZIP", "Text"},
      {"longer name and tab do not match", "FILE.ZIP2 Text\nFILE.ZIP\tText\n", "FILE.ZIP",
       "UNCHANGED"},
      {"name alone on its line", "FILE.ZIP\n", "FILE.ZIP", "UNCHANGED"},
      {"indented name", " FILE.ZIP Text\n", "FILE.ZIP", "UNCHANGED"},
      {"first of two entries", "FILE.ZIP One\nFILE.ZIP Two\n", "FILE.ZIP", "One"},
      {"empty name never found", "\n FILE.ZIP x\n", "", "UNCHANGED"},
      {"continuations", "FILE.ZIP Desc\n   | more text\n+plain\n>x\nOTHER.ZIP y\n+no\n", "FILE.ZIP",
       "Desc\n more text\nplain\nx"},
      {"continuation ends at other line", "FILE.ZIP Desc\nplain\n+no\n", "FILE.ZIP", "Desc"},
      {"empty description then continuation", "FILE.ZIP \n|cont\n", "FILE.ZIP", "\ncont"},
      {"empty description", "FILE.ZIP \n", "FILE.ZIP", ""},
      {"last line without line feed", "FILE.ZIP Text", "FILE.ZIP", "UNCHANGED"},
      {"last continuation without line feed", "FILE.ZIP Text\n+more", "FILE.ZIP", "Text"},
      {"Ctrl-Z ends the listing",
       "A.ZIP x\n\x1A"
       "FILE.ZIP Text\n",
       "FILE.ZIP", "UNCHANGED"},
      {"Ctrl-Z inside the entry line", "FILE.ZIP Te\x1Axt\n", "FILE.ZIP", "UNCHANGED"},
      {"Ctrl-Z inside a continuation", "FILE.ZIP Text\n+mo\x1Are\n", "FILE.ZIP", "Text"},
      {"long entry line cut at 118", "FILE.ZIP " + a118 + "XYZ\n", "FILE.ZIP", a118},
      {"rest of a long line continues", "FILE.ZIP " + a118 + "X+tail\n", "FILE.ZIP",
       a118 + "\ntail"},
      {"continuation that reaches the buffer size",
       "FILE.ZIP DD\n+" + std::string(117, 'c') + "\n+d\n", "FILE.ZIP", "DD", 120},
      {"continuation one short of the buffer size",
       "FILE.ZIP D\n+" + std::string(117, 'c') + "\n+d\n", "FILE.ZIP",
       "D\n" + std::string(117, 'c'), 120},
      {"binary bytes and NUL", "\0\xff\x01garbage\n\x80\x81\n\0FILE.ZIP x\nFILE.ZIP Desc\0hid\n"s,
       "FILE.ZIP", "Desc"},
  };
  for (const Case& c : cases) {
    int result = lookUp(c.listing, c.name, c.bufferSize);
    EXPECT_EQ(buffer, c.description) << c.what;
    const int expected = c.description == "UNCHANGED" ? 0 : int(c.description.size());
    EXPECT_EQ(result, expected) << c.what;
    // Answered together with other look-ups, the same description.
    ListingLookups lookups;
    lookups.add(path, "OTHER.ZIP", 1);
    lookups.add(path, c.name, 7);
    std::string delivered = "UNCHANGED";
    lookups.answer(s.env, c.bufferSize, [&](int32_t target, std::string d) {
      if (target == 7) delivered = d;
    });
    EXPECT_EQ(delivered, expected == 0 ? "UNCHANGED" : c.description) << c.what;
  }
  EXPECT_EQ(env.console, "");
}

TEST_F(ListingTest, HundredKilobyteLines) {
  const std::string listing = "FILE.ZIP " + std::string(100000, 'x') + "\nNEXT.ZIP Found\n" +
                              std::string(100000, '+') + "\nLAST.ZIP End\n";
  // The rest of the long entry line comes in pieces that continue nothing.
  EXPECT_EQ(lookUp(listing, "FILE.ZIP"), 109);
  EXPECT_EQ(buffer, std::string(109, 'x'));
  // Pieces of 118 characters, each a marker and 117 more, until the buffer is full.
  std::string expected = "Found";
  while (expected.size() + 1 + 117 < 2048) expected += "\n" + std::string(117, '+');
  EXPECT_EQ(lookUp(listing, "NEXT.ZIP"), int(expected.size()));
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(lookUp(listing, "LAST.ZIP"), 3);
  EXPECT_EQ(buffer, "End");
  // The same, answered together.
  ListingLookups lookups;
  lookups.add(path, "LAST.ZIP", 2);
  lookups.add(path, "NEXT.ZIP", 1);
  lookups.add(path, "FILE.ZIP", 0);
  std::map<int32_t, std::string> got;
  lookups.answer(s.env, 2048, [&](int32_t target, std::string d) { got[target] = d; });
  EXPECT_EQ(
      got, (std::map<int32_t, std::string>{{0, std::string(109, 'x')}, {1, expected}, {2, "End"}}));
}

TEST_F(ListingTest, MissingListingIsReportedOnEveryLookup) {
  const std::string missing = dir / "NONE.BBS";
  buffer = "UNCHANGED";
  EXPECT_EQ(fileListing(s.env, missing, "A.ZIP", buffer, 2048), 0);
  EXPECT_EQ(fileListing(s.env, missing, "B.ZIP", buffer, 2048), 0);
  EXPECT_EQ(buffer, "UNCHANGED");
  const std::string line = "Error: can't open file listing " + missing + " for reading\n";
  EXPECT_EQ(env.console, line + line);
}

// Counts the opens of each path and the bytes read from the files.
class CountingEnv : public TestEnv {
 public:
  std::map<std::string, int> opens;
  long bytesRead = 0;
  std::unique_ptr<host::File> open(std::string_view path, host::Access access, host::Share share,
                                   host::Mode mode, host::OpenStatus* status = nullptr) override {
    ++opens[std::string(path)];
    auto file = TestEnv::open(path, access, share, mode, status);
    if (!file) return file;
    return std::make_unique<ByteCounter>(std::move(file), bytesRead);
  }

 private:
  class ByteCounter : public host::FileWrapper {
   public:
    ByteCounter(std::unique_ptr<host::File> file, long& bytes)
        : FileWrapper(std::move(file)), bytes_(bytes) {}
    long read(void* buffer, size_t n) override {
      long got = FileWrapper::read(buffer, n);
      if (got > 0) bytes_ += got;
      return got;
    }

   private:
    long& bytes_;
  };
};

// Each listing is read once, however many look-ups it answers and whatever
// path text names it, and only up to the last entry they need; to its end
// when a name is not in it. A listing that cannot be opened is reported for
// each of its look-ups, in the order they were made.
TEST(ListingLookups, EachListingReadOnceAndOnlyAsFarAsNeeded) {
  TempDir dir;
  std::string tail;
  while (tail.size() < 2000000) tail += "OTHER" + std::to_string(tail.size()) + ".ZIP x\r\n";
  writeFile(dir / "A.BBS", "A1.ZIP one\r\n +more\r\nA2.ZIP two\r\nA1.ZIP later\r\n" + tail);
  writeFile(dir / "B.BBS", "B1.ZIP three\r\n" + tail);
  CountingEnv env;
  env.mapDrive('C', dir.path());
  Session s(env);
  ListingLookups lookups;
  lookups.add("C:\\A.BBS", "A2.ZIP", 0);
  lookups.add("C:\\NONE.BBS", "X.ZIP", 1);
  lookups.add("c:/a.bbs", "a1.zip", 2);
  lookups.add("C:\\A.BBS", "A1.ZIP", 3);
  lookups.add("Q:\\NONE.BBS", "X.ZIP", 4);
  lookups.add("C:\\NONE.BBS", "Y.ZIP", 5);
  std::map<int32_t, std::string> got;
  lookups.answer(s.env, 2048, [&](int32_t target, std::string d) { got[target] = d; });
  EXPECT_EQ(got, (std::map<int32_t, std::string>{{0, "two"}, {2, "one\nmore"}, {3, "one\nmore"}}));
  EXPECT_EQ(env.console,
            "Error: can't open file listing C:\\NONE.BBS for reading\n"
            "Error: can't open file listing Q:\\NONE.BBS for reading\n"
            "Error: can't open file listing C:\\NONE.BBS for reading\n");
  EXPECT_EQ(env.opens["C:\\A.BBS"] + env.opens["c:/a.bbs"], 1);
  EXPECT_LT(env.bytesRead, 200000);  // a block or two of the 2 MB

  // A name that is not there: the listing is read to its end, once.
  env.bytesRead = 0;
  env.console.clear();
  lookups.add("C:\\B.BBS", "B1.ZIP", 0);
  lookups.add("C:\\B.BBS", "B9.ZIP", 1);
  got.clear();
  lookups.answer(s.env, 2048, [&](int32_t target, std::string d) { got[target] = d; });
  EXPECT_EQ(got, (std::map<int32_t, std::string>{{0, "three"}}));
  EXPECT_EQ(env.bytesRead, long(test::readFile(dir / "B.BBS").size()));
  EXPECT_EQ(env.opens["C:\\B.BBS"], 1);
  EXPECT_EQ(env.console, "");
}

// A listing that the run itself creates during the scan (a local copy made
// where a listing is expected) was not there for the look-ups made before.
TEST(ListingLookups, AListingCreatedDuringTheScan) {
  TempDir dir;
  TestEnv env;
  env.mapDrive('C', dir.path());
  Session s(env);
  ListingLookups lookups;
  lookups.add("C:\\L.BBS", "A.ZIP", 0);
  writeFile(dir / "l.bbs", "A.ZIP text\n");
  lookups.created("C:\\L.BBS");
  lookups.add("C:\\L.BBS", "A.ZIP", 1);
  std::map<int32_t, std::string> got;
  lookups.answer(s.env, 2048, [&](int32_t target, std::string d) { got[target] = d; });
  EXPECT_EQ(got, (std::map<int32_t, std::string>{{1, "text"}}));
  EXPECT_EQ(env.console, "Error: can't open file listing C:\\L.BBS for reading\n");
}

}  // namespace
}  // namespace trq
