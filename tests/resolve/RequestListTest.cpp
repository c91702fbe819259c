// The request list: tokens of a request line, the patterns formed from a
// requested name, the table limits and the deletion of the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionPhases.h"
#include "TestSession.h"
#include "TestSupport.h"
#include "resolve/RequestList.h"

namespace trq {
namespace {

using test::fileExists;
using test::TestSession;
using test::writeFile;

// Checks how request lines become table entries, first by calling buildPatterns directly on single
// tokens and then by writing list files and reading them through a session. The fixture creates a
// session with chosen table capacities and points it at a list in the session's directory; two
// derived fixtures shrink one table each to reach its limit. A typical test sets options or magic
// names, writes the list, reads it, and then looks at the tables and at whether the list was
// deleted. Settings and magic names must be in place before the read, because entries are formed
// during it.
struct PatternCase {
  const char* token;
  bool checkExtension;
  const char* base;
  const char* ext;
};

TEST(BuildPatterns, FormsBaseAndExtensionPatterns) {
  const std::vector<PatternCase> cases = {
      {"FILES.ZIP", false, "FILES", "???"},
      {"FILES.ZIP", true, "FILES", "ZIP"},
      {"weekly.a45", false, "WEEKLY", "A45"},
      {"weekly.a45", true, "WEEKLY", "A45"},
      {"WEEKLY.A4", false, "WEEKLY", "???"},
      {"WEEKLY.A4", true, "WEEKLY", "A4"},
      {"WEEKLY.A*", true, "WEEKLY", "A??"},
      {"WEEKLY.A*", false, "WEEKLY", "???"},
      {"WEEKLY.*45", false, "WEEKLY", "???"},
      {"WEEKLY.*45", true, "WEEKLY", "???"},
      {"WEEKLY.X4Y", false, "WEEKLY", "???"},  // only digits in places 2 and 3 count
      {"WEEKLY.4AB", false, "WEEKLY", "???"},
      {"WEEKLY.A455", false, "WEEKLY", "???"},  // the test looks at the uncut extension
      {"WEEKLY.A455", true, "WEEKLY", "A45"},
      {"README", false, "README", ""},
      {"README", true, "README", ""},
      {"README.", false, "README", "???"},
      {"README.", true, "README", ""},
      {"LONGFILENAME.TXT", true, "LONGFILE", "TXT"},
      {"longfilename.txt", false, "LONGFILE", "???"},
      {"AB*", false, "AB??????", ""},
      {"AB*", true, "AB??????", ""},
      {"A*B.ZIP", true, "A???????", "ZIP"},
      {"*.*", false, "????????", "???"},
      {"*.*", true, "????????", "???"},
      {"ARC.TAR.GZ", false, "ARC", "???"},
      {"ARC.TAR.GZ", true, "ARC", "TAR"},
      {"ABCDEFGH*", false, "ABCDEFGH", ""},  // the '*' is cut off before expansion
      {"ABCDEFG*", false, "ABCDEFG?", ""},
      {"F?LE.Z?P", true, "F?LE", "Z?P"},
      {".ZIP", true, "", "ZIP"},
      {"", false, "", ""},
  };
  for (const PatternCase& c : cases) {
    RequestEntry r;
    // The old contents show that both patterns are overwritten even when the result is empty:
    // README must leave "" and not "jnk".
    r.basePattern = "junk";
    r.extPattern = "jnk";
    buildPatterns(r, c.token, c.checkExtension);
    EXPECT_EQ(r.basePattern.view(), c.base) << c.token << " check=" << c.checkExtension;
    EXPECT_EQ(r.extPattern.view(), c.ext) << c.token << " check=" << c.checkExtension;
  }
}

class RequestListTest : public ::testing::Test {
 protected:
  // Derived fixtures pass smaller capacities here; the other tests have room for 256 requests and
  // 256 matches.
  explicit RequestListTest(size_t freqs = 256, size_t matches = 256) : t_(freqs, matches) {
    s().caller.requestListPath = path();
  }
  Session& s() { return t_.s; }
  std::string path() { return t_.dir / "REQ.LST"; }
  void write(const std::string& text) { writeFile(path(), text); }
  TestSession t_;
};

// One request line and the entry expected from it; an empty password and a time of 0 stand for
// tokens that are absent or carry no value.
struct LineCase {
  const char* line;
  const char* name;
  const char* password;
  uint32_t updateAfter;
};

TEST_F(RequestListTest, TokensOfRequestLines) {
  // Numbers are kept modulo 2^32: 4294967297 is 2^32 + 1 and gives 1, and -2147483649 gives
  // 2147483647. The twenty nines are 10^20 - 1, which leaves 1661992959. Names are cut to 31
  // characters and passwords to 20. A leading blank makes the first token empty, so the FILE.ZIP
  // after it is just an ignored word.
  const std::vector<LineCase> cases = {
      {"files.zip", "FILES.ZIP", "", 0},
      {"FILE.ZIP !Secret +12345", "FILE.ZIP", "Secret", 12345},
      {"FILE.ZIP +12345 !Secret", "FILE.ZIP", "Secret", 12345},
      {"FILE.ZIP +100 +200", "FILE.ZIP", "", 200},
      {"FILE.ZIP !one !two", "FILE.ZIP", "two", 0},
      {"FILE.ZIP +", "FILE.ZIP", "", 0},
      {"FILE.ZIP +abc", "FILE.ZIP", "", 0},
      {"FILE.ZIP +100 +x", "FILE.ZIP", "", 0},  // the last "+" token counts, even without digits
      {"FILE.ZIP +42abc", "FILE.ZIP", "", 42},
      {"FILE.ZIP +-1", "FILE.ZIP", "", 0xFFFFFFFFu},
      {"FILE.ZIP ++7", "FILE.ZIP", "", 7},
      {"FILE.ZIP +4294967297", "FILE.ZIP", "", 1},  // kept to 32 bits
      {"FILE.ZIP +2147483648", "FILE.ZIP", "", 2147483648u},
      {"FILE.ZIP +-2147483649", "FILE.ZIP", "", 2147483647u},
      {"FILE.ZIP +99999999999999999999", "FILE.ZIP", "", 1661992959u},
      {"FILE.ZIP +-99999999999999999999", "FILE.ZIP", "", 0u - 1661992959u},
      {"FILE.ZIP    !pw   +9", "FILE.ZIP", "pw", 9},
      {"FILE.ZIP !pw+5", "FILE.ZIP", "pw+5", 0},
      {"FILE.ZIP !", "FILE.ZIP", "", 0},
      {"FILE.ZIP !123456789012345678901234", "FILE.ZIP", "12345678901234567890", 0},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 !PASSWORDOFTWENTYONE", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
       "PASSWORDOFTWENTYONE", 0},  // capacity plus one: cut
      {"FILE.ZIP other words", "FILE.ZIP", "", 0},
      {"!pw FILE.ZIP", "!PW", "", 0},  // the first token is always the name
      {"+77", "+77", "", 0},
      {" FILE.ZIP !pw", "", "pw", 0},
      {"", "", "", 0},
      {"abcdefghijklmnopqrstuvwxyz0123456789.zip", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "", 0},
  };
  std::string text;
  for (const LineCase& c : cases) text += std::string(c.line) + "\r\n";
  // Because the unfinished last line adds no request, the count below must equal the number of
  // cases, and each request has the index of its case.
  write(text + "LAST.ZIP");  // no line feed: not read
  EXPECT_TRUE(test::readRequestList(s()).isOk());

  ASSERT_EQ(s().requests.count(), int32_t(cases.size()));
  EXPECT_EQ(s().matches.count(), 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const RequestEntry& r = s().requests[i];
    EXPECT_EQ(r.name.view(), cases[i].name) << cases[i].line;
    EXPECT_EQ(r.password.view(), cases[i].password) << cases[i].line;
    EXPECT_EQ(r.updateAfter, cases[i].updateAfter) << cases[i].line;
    EXPECT_FALSE(r.isMagic) << cases[i].line;
    EXPECT_FALSE(r.found) << cases[i].line;
  }
  EXPECT_EQ(s().requests[1].basePattern.view(), "FILE");
  EXPECT_EQ(s().requests[1].extPattern.view(), "???");
  // An empty line: empty name and empty patterns.
  const RequestEntry& empty = s().requests[cases.size() - 2];
  EXPECT_EQ(empty.basePattern.view(), "");
  EXPECT_EQ(empty.extPattern.view(), "");
  // A long first token: the base pattern comes from the token, not from the cut name.
  EXPECT_EQ(s().requests[cases.size() - 1].basePattern.view(), "ABCDEFGH");
  EXPECT_FALSE(fileExists(path()));
}

TEST_F(RequestListTest, PatternsFollowCheckExtension) {
  // The setting must be changed before the read, since the patterns are formed while the lines are
  // read; here ZIP stays ZIP.
  s().settings.checkExtension = true;
  write("files.zip\nreadme\n");
  EXPECT_TRUE(test::readRequestList(s()).isOk());
  ASSERT_EQ(s().requests.count(), 2);
  EXPECT_EQ(s().requests[0].basePattern.view(), "FILES");
  EXPECT_EQ(s().requests[0].extPattern.view(), "ZIP");
  EXPECT_EQ(s().requests[1].extPattern.view(), "");
}

TEST_F(RequestListTest, EmptyListAndRereadResetCounts) {
  write("");
  // Entries left over from before must vanish: with an empty list, both counts can reach 0 only if
  // the read resets them.
  s().requests.add();
  s().matches.add();
  EXPECT_TRUE(test::readRequestList(s()).isOk());
  EXPECT_EQ(s().requests.count(), 0);
  EXPECT_EQ(s().matches.count(), 0);
  EXPECT_FALSE(fileExists(path()));
}

// Lines of 2,046, 2,047 and 2,048 characters, a NUL and a Ctrl-Z inside a
// line: a line of up to 2,047 characters is one request, the 2,048th
// character is read as a request of its own, a NUL ends the text of its
// line, a Ctrl-Z ends the list in the middle of its line.
TEST_F(RequestListTest, LongLinesAndControlBytesInsideLines) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> names;
  };
  // The NUL case needs the s suffix, which keeps the full length of the literal; a plain string
  // would already end at "FI" and the rest of the line would never reach the file. In the Ctrl-Z
  // case the begun line "TW" makes no request, just as a last line without a line feed makes none.
  const std::vector<Case> cases = {
      {"2,046 characters", std::string(2046, 'a') + "\nNEXT\n", {std::string(31, 'A'), "NEXT"}},
      {"2,047 characters", std::string(2047, 'b') + "\nNEXT\n", {std::string(31, 'B'), "NEXT"}},
      {"2,048 characters",
       std::string(2047, 'c') + "Z\nNEXT\n",
       {std::string(31, 'C'), "Z", "NEXT"}},
      {"a NUL", "FI\0LE.ZIP !pw\nNEXT\n"s, {"FI", "NEXT"}},
      {"a Ctrl-Z", "ONE.ZIP\nTW\x1AO.ZIP\nTHREE.ZIP\n", {"ONE.ZIP"}},
  };
  // One session serves all the cases, so each comparison also relies on the read clearing the
  // requests of the case before.
  for (const Case& c : cases) {
    write(c.list);
    EXPECT_TRUE(test::readRequestList(s()).isOk());
    std::vector<std::string> names;
    for (const RequestEntry& r : s().requests) names.push_back(r.name.str());
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_FALSE(fileExists(path())) << c.what;
  }
}

TEST_F(RequestListTest, CtrlZEndsTheList) {
  // Here the Ctrl-Z stands at the start of a line, and the complete line that follows it must not
  // be read either.
  write("ONE.ZIP\r\n\x1aTWO.ZIP\r\n");
  EXPECT_TRUE(test::readRequestList(s()).isOk());
  ASSERT_EQ(s().requests.count(), 1);
  EXPECT_EQ(s().requests[0].name.view(), "ONE.ZIP");
}

TEST_F(RequestListTest, OverlongLineBreaksNothing) {
  // Cut at 2,047 characters, the 5,000 make pieces of 2,047, 2,047 and 906, the last followed by
  // the password token. The test does not insist on that number of requests, only that the first
  // name is cut to 31 characters and that the line after it is read whole.
  std::string longLine(5000, 'x');
  write(longLine + " !pw\nNEXT.ZIP\n");
  EXPECT_TRUE(test::readRequestList(s()).isOk());
  ASSERT_GE(s().requests.count(), 2);
  EXPECT_EQ(s().requests[0].name.size(), 31u);
  EXPECT_EQ(s().requests[size_t(s().requests.count() - 1)].name.view(), "NEXT.ZIP");
}

class OneRequestTest : public RequestListTest {
 protected:
  // Room for a single request, so the first line already fills the table.
  OneRequestTest() : RequestListTest(1, 256) {}
};

TEST_F(OneRequestTest, OnlyTheFirstLineIsReadAndTheListIsDeleted) {
  write("ONE.ZIP\nTWO.ZIP\nTHREE.ZIP\n");
  EXPECT_TRUE(test::readRequestList(s()).isOk());
  ASSERT_EQ(s().requests.count(), 1);
  EXPECT_EQ(s().requests[0].name.view(), "ONE.ZIP");
  // The list is deleted although two of its lines were never read.
  EXPECT_FALSE(fileExists(path()));
}

class FullMatchesTest : public RequestListTest {
 protected:
  // Room for two matches while requests have plenty, so that the match table is the one that stops
  // the reading.
  FullMatchesTest() : RequestListTest(256, 2) {}
};

TEST_F(FullMatchesTest, ReadingStopsAfterTheLineThatFilledMatches) {
  // The files must exist for their magic names to add matches; NONE.ZIP is deliberately not
  // written, so NOTHING is recognised as magic but finds no file.
  writeFile(t_.dir / "magic/A.ZIP", "a");
  writeFile(t_.dir / "magic/B.ZIP", "b");
  MagicEntry* a = s().magics.add();
  a->name = "GETA";
  a->path = t_.dir / "magic/A.ZIP";
  MagicEntry* b = s().magics.add();
  b->name = "GETB";
  b->path = t_.dir / "magic/B.ZIP";
  MagicEntry* none = s().magics.add();
  none->name = "NOTHING";
  none->path = t_.dir / "magic/NONE.ZIP";
  // NOTHING adds no match, so reading goes on after it; GETB fills the table.
  write("geta\nNOTHING\nFILE.ZIP\nGetB\nGETA\nMORE.ZIP\n");
  EXPECT_TRUE(test::readRequestList(s()).isOk());
  // The lines up to GetB give four requests: geta adds the first match, NOTHING none, FILE.ZIP is
  // an ordinary request left for the scan, and GetB adds the second match. GETA and MORE.ZIP are
  // not read.
  ASSERT_EQ(s().requests.count(), 4);
  EXPECT_EQ(s().matches.count(), 2);
  EXPECT_TRUE(s().requests[0].isMagic);
  EXPECT_TRUE(s().requests[0].found);
  EXPECT_TRUE(s().requests[1].isMagic);
  EXPECT_FALSE(s().requests[1].found);
  EXPECT_FALSE(s().requests[2].isMagic);
  EXPECT_EQ(s().requests[2].basePattern.view(), "FILE");
  EXPECT_TRUE(s().requests[3].isMagic);
  EXPECT_EQ(s().requests[3].name.view(), "GETB");
  EXPECT_EQ(s().matches[1].fileName.view(), "B.ZIP");
  EXPECT_FALSE(fileExists(path()));
}

TEST_F(RequestListTest, MagicComparisonUsesTheWholeTokenInAnyCase) {
  MagicEntry* m = s().magics.add();
  // The first token of the list has these 20 letters and three more. A comparison that stopped at
  // the field's capacity would take it for this magic name.
  m->name = "ABCDEFGHIJKLMNOPQRST";  // 20 characters, the field's capacity
  // Nothing exists under this path, so a recognised name stays without a match, and isMagic is
  // tested apart from found.
  m->path = t_.dir / "nothing/*.*";
  MagicEntry* e = s().magics.add();
  e->name = "";
  e->path = t_.dir / "nothing/*.*";
  write("abcdefghijklmnopqrstUVW\nabcdefghijklmnopqrst\n\n");
  EXPECT_TRUE(test::readRequestList(s()).isOk());
  ASSERT_EQ(s().requests.count(), 3);
  EXPECT_FALSE(s().requests[0].isMagic);  // longer than the name: not the name
  EXPECT_EQ(s().requests[0].basePattern.view(), "ABCDEFGH");
  EXPECT_TRUE(s().requests[1].isMagic);
  EXPECT_TRUE(s().requests[2].isMagic);  // an empty line is magic when a magic name is empty
  EXPECT_FALSE(s().requests[1].found);
}

TEST_F(RequestListTest, MissingListIsFatal) {
  // EXPECT_EXIT compares its pattern with what the child process writes to stderr, so the console
  // text has to be sent there.
  t_.env.echoToStderr = true;
  // The read and the exit run inside the death test's statement, so the exit with code 2 ends the
  // child process and not the test program.
  EXPECT_EXIT(test::exitAfter(s(), test::readRequestList(s())), ::testing::ExitedWithCode(2),
              "\\*\\*\\* Error: request file .*REQ.LST not found \\*\\*\\*");
}

}  // namespace
}  // namespace trq
