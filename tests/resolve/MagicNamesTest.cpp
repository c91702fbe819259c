// Magic names: the magic list's lines and the resolution of a magic request
// to the newest matching file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionPhases.h"
#include "TestSession.h"
#include "TestSupport.h"
#include "resolve/MagicNames.h"
#include "resolve/RequestList.h"
#include "resolve/ResolveObserver.h"

namespace trq {
namespace {

using test::setFileTime;
using test::TestSession;
using test::writeFile;

class MagicListTest : public ::testing::Test {
 protected:
  Session& s() { return t_.s; }
  void writeList(const std::string& text) {
    writeFile(t_.dir / "MAGIC.LST", text);
    s().settings.magicListPath = t_.dir / "MAGIC.LST";
  }
  TestSession t_;
};

TEST_F(MagicListTest, ParsesNamesPasswordsAndPatterns) {
  writeList(
      "; comment\r\n"
      "\r\n"
      "ONLYNAME\r\n"
      "NOPATH !secret\r\n"
      "Plain /files/new*.zip\r\n"
      "Guarded   !PassWord    C:\\FILES\\ARC WITH SPACE.ZIP  \r\n"
      "TRAILING   \r\n"
      "PWTRAIL !pw \r\n"
      "AVeryLongMagicNameOfMoreThan20 /x\r\n"
      "LONGPW !123456789012345678901234 /y\r\n"
      " leading\r\n"
      "UNTERMINATED /z");
  readMagicList(s().env, s().settings, s().magics, s().observer);
  struct Expected {
    const char* name;
    const char* password;
    const char* path;
  };
  const std::vector<Expected> expected = {
      {"Plain", "", "/files/new*.zip"},
      {"Guarded", "PassWord", "C:\\FILES\\ARC WITH SPACE.ZIP  "},
      {"TRAILING", "", ""},
      {"PWTRAIL", "pw", ""},
      {"AVeryLongMagicNameOf", "", "/x"},
      {"LONGPW", "12345678901234567890", "/y"},
      {"", "", "leading"},
  };
  ASSERT_EQ(s().magics.count(), int32_t(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s().magics[i].name.view(), expected[i].name);
    EXPECT_EQ(s().magics[i].password.view(), expected[i].password) << expected[i].name;
    EXPECT_EQ(s().magics[i].path.view(), expected[i].path) << expected[i].name;
  }
  EXPECT_EQ(t_.env.console, "");

  // An observer is told of the lines that are passed over, and of no other.
  struct Skipped : ResolveObserver {
    void magicLineNotUnderstood(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
  } skipped;
  s().observer = &skipped;
  readMagicList(s().env, s().settings, s().magics, s().observer);
  EXPECT_EQ(skipped.lines, (std::vector<std::string>{"ONLYNAME", "NOPATH !secret"}));
  EXPECT_EQ(s().magics.count(), int32_t(expected.size()));
}

TEST_F(MagicListTest, StopsWhenTheTableIsFull) {
  for (int32_t capacity : {1, 2}) {
    TestSession small(256, 256, size_t(capacity));
    writeFile(small.dir / "M.LST", "A /a\nB /b\nC /c\n");
    small.s.settings.magicListPath = small.dir / "M.LST";
    readMagicList(small.s.env, small.s.settings, small.s.magics, small.s.observer);
    ASSERT_EQ(small.s.magics.count(), capacity);
    EXPECT_EQ(small.s.magics[size_t(capacity) - 1].name.view(), capacity == 1 ? "A" : "B");
  }
}

// Fields one beyond their capacity are cut; lines of 2,046 to 2,048
// characters, NUL bytes and a Ctrl-Z inside a line follow the line rules:
// the 2,048th character is a line of its own (without a space: skipped), a
// NUL ends the text of its line, a Ctrl-Z ends the list in its line.
TEST_F(MagicListTest, BadLinesAreCutOrSkipped) {
  using namespace std::string_literals;
  const std::string path128 = "/" + std::string(127, 'p');
  writeList(std::string(21, 'N') + " /a\n" +                 // name of 21
            "PW !" + std::string(21, 'w') + " /b\n" +        // password of 21
            "PATH " + path128 + "\n" +                       // path of 128
            "L2046 /" + std::string(2046 - 7, 'x') + "\n" +  // lines of 2,046 to 2,048
            "L2047 /" + std::string(2047 - 7, 'y') + "\n" + "L2048 /" + std::string(2048 - 8, 'z') +
            "Z\n" + "NU\0L /c\n"s +  // the NUL leaves a line without a space
            "PWNUL !pw\0 /d\n"s +    // and here a password without a space after it
            "PATHNUL /e\0f\n"s +     // and here a shorter path
            "LAST /g\x1A/h\n" +      // a Ctrl-Z: this line is not read, nor any after it
            "AFTER /i\n");
  readMagicList(s().env, s().settings, s().magics, s().observer);
  struct Expected {
    std::string name, password, path;
  };
  const std::vector<Expected> expected = {
      {std::string(20, 'N'), "", "/a"},
      {"PW", std::string(20, 'w'), "/b"},
      {"PATH", "", path128.substr(0, 127)},
      {"L2046", "", "/" + std::string(126, 'x')},
      {"L2047", "", "/" + std::string(126, 'y')},
      {"L2048", "", "/" + std::string(126, 'z')},
      {"PATHNUL", "", "/e"},
  };
  ASSERT_EQ(s().magics.count(), int32_t(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s().magics[i].name.view(), expected[i].name) << i;
    EXPECT_EQ(s().magics[i].password.view(), expected[i].password) << i;
    EXPECT_EQ(s().magics[i].path.view(), expected[i].path) << i;
  }
}

TEST_F(MagicListTest, MissingListWarnsAndEmptyPathIsSilent) {
  s().magics.add();
  s().settings.magicListPath = t_.dir / "NONE.LST";
  readMagicList(s().env, s().settings, s().magics, s().observer);
  EXPECT_EQ(s().magics.count(), 0);
  EXPECT_EQ(t_.env.console, "Error: magic file list " + (t_.dir / "NONE.LST") + " not found\n");

  t_.env.console.clear();
  s().magics.add();
  s().settings.magicListPath = "";
  readMagicList(s().env, s().settings, s().magics, s().observer);
  EXPECT_EQ(s().magics.count(), 0);
  EXPECT_EQ(t_.env.console, "");
}

// A directory of files with chosen times, and magic requests against it.
class ResolveTest : public ::testing::Test {
 protected:
  ResolveTest() {
    file("A.ZIP", 1000, 10);
    file("B.ZIP", 3000, 20);
    file("C.ZIP", 3000, 30);  // as new as B.ZIP, but after it in byte order
    file("d.zip", 2000, 40);
    file("TWELVECHARS1.ZIP", 9000, 50);           // longer than 12 characters: never offered
    test::makeDirs(t_.dir / "files/NEWEST.ZIP");  // a directory: never offered
    file("X.TXT", 5000, 60);
    file("a.txt", 5000, 70);  // as new as X.TXT; lower case sorts after upper case
    file("new.arj", 4000, 80);
  }
  void file(const std::string& name, long time, size_t size) {
    writeFile(t_.dir / ("files/" + name), std::string(size, 'x'));
    setFileTime(t_.dir / ("files/" + name), time);
  }
  // Resolves a request with the password and update time for the magic entry.
  const MatchEntry* resolve(const std::string& fileSpec, const std::string& magicPassword = "",
                            const std::string& requestPassword = "", uint32_t updateAfter = 0) {
    MagicEntry magic;
    magic.name = "MAGIC";
    magic.path = fileSpec;
    magic.password = magicPassword;
    request_ = RequestEntry{};
    request_.isMagic = true;
    request_.password = requestPassword;
    request_.updateAfter = updateAfter;
    int32_t before = s().matches.count();
    resolveMagicRequest(s().env, s().settings, s().matches, s().observer, request_, magic);
    if (s().matches.count() == before) {
      EXPECT_FALSE(request_.found) << fileSpec;
      return nullptr;
    }
    EXPECT_EQ(s().matches.count(), before + 1);
    EXPECT_TRUE(request_.found) << fileSpec;
    return &s().matches[size_t(before)];
  }
  Session& s() { return t_.s; }
  std::string dir() { return t_.dir / "files/"; }
  TestSession t_;
  RequestEntry request_;
};

TEST_F(ResolveTest, SelectsTheNewestFileAndTheFirstOfEquallyNewOnes) {
  const MatchEntry* m = resolve(dir() + "*.ZIP");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName.view(), "B.ZIP");
  EXPECT_EQ(m->dir.view(), dir());
  EXPECT_EQ(m->size, 20);
  EXPECT_EQ(m->area, -1);
  EXPECT_FALSE(m->description.has_value());
  EXPECT_FALSE(m->localCopy);
  EXPECT_FALSE(m->badPassword);
  EXPECT_FALSE(m->overLimit);
  EXPECT_FALSE(m->isFree);

  m = resolve(dir() + "*.TXT");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName.view(), "X.TXT");  // "X.TXT" comes before "a.txt" in byte order

  m = resolve(dir() + "*.*");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName.view(), "X.TXT");
}

TEST_F(ResolveTest, NameIsUpperCasedAndFoundWithoutRegardToCase) {
  const MatchEntry* m = resolve(dir() + "NEW.*");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName.view(), "NEW.ARJ");
  m = resolve(dir() + "D.ZIP");  // no wildcard: the one file the path names
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName.view(), "D.ZIP");
  EXPECT_EQ(m->size, 40);
}

// The match keeps where the selected file is: of two names equal but for
// case, the newer one, which its upper-cased name would not tell.
TEST_F(ResolveTest, TheMatchIsWhereTheSelectedFileIs) {
  file("NEWS.TXT", 6000, 1);
  file("news.txt", 7000, 2);
  const MatchEntry* m = resolve(dir() + "NEWS.*");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName.view(), "NEWS.TXT");
  EXPECT_EQ(m->size, 2);
  EXPECT_EQ(m->hostPath, t_.dir / "files/news.txt");
  m = resolve(dir() + "D.ZIP");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->hostPath, t_.dir / "files/d.zip");
}

TEST_F(ResolveTest, UpdateTimeMustBeExceeded) {
  EXPECT_EQ(resolve(dir() + "*.ZIP", "", "", 3000), nullptr);  // older files match, but not newer
  const MatchEntry* m = resolve(dir() + "*.ZIP", "", "", 2999);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName.view(), "B.ZIP");
  m = resolve(dir() + "?.ZIP", "", "", 500);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName.view(), "B.ZIP");
  EXPECT_EQ(resolve(dir() + "*.ZIP", "", "", 0xFFFFFFFFu), nullptr);  // compared unsigned
}

TEST_F(ResolveTest, PasswordsCompareWithoutRegardToCase) {
  struct Case {
    const char* magicPassword;
    const char* requestPassword;
    bool bad;
  };
  const std::vector<Case> cases = {
      {"", "", false},           {"Secret", "", true},
      {"", "secret", true},      {"Secret", "sECRET", false},
      {"Secret", "Secre", true}, {"Secret", "Secrets", true},
  };
  for (const Case& c : cases) {
    const MatchEntry* m = resolve(dir() + "A.ZIP", c.magicPassword, c.requestPassword);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->badPassword, c.bad) << c.magicPassword << " / " << c.requestPassword;
  }
}

TEST_F(ResolveTest, FreeMagicMakesTheMatchFree) {
  s().settings.freeMagic = true;
  const MatchEntry* m = resolve(dir() + "A.ZIP");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->isFree);
}

TEST_F(ResolveTest, NothingFoundAddsNoMatch) {
  EXPECT_EQ(resolve(t_.dir / "missing/*.ZIP"), nullptr);  // the directory does not exist
  EXPECT_EQ(resolve(dir() + "*.LZH"), nullptr);
  EXPECT_EQ(resolve(dir() + "TWELVE*.*"), nullptr);   // only a name longer than 12 characters
  EXPECT_EQ(resolve(dir() + "NEWEST.ZIP"), nullptr);  // only a directory
  EXPECT_EQ(resolve(""), nullptr);
  EXPECT_EQ(resolve(dir()), nullptr);  // a directory without a file name
  EXPECT_EQ(s().matches.count(), 0);
}

TEST_F(ResolveTest, DirectoryEndsAtTheLastSeparatorOfEitherKind) {
  writeFile(t_.dir / "mixed/sub/M.ZIP", "m");
  std::string fileSpec = t_.dir / "mixed\\sub\\m.*";
  const MatchEntry* m = resolve(fileSpec);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->dir.view(), t_.dir / "mixed\\sub\\");
  EXPECT_EQ(m->fileName.view(), "M.ZIP");
}

TEST_F(ResolveTest, BareNameHasAnEmptyDirectory) {
  // The search runs in the current directory: the test's own directory.
  t_.env.setCurrentDirectory(dir());
  const MatchEntry* m = resolve("new.arj");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->dir.view(), "");
  EXPECT_EQ(m->fileName.view(), "NEW.ARJ");
}

TEST_F(ResolveTest, DriveWithoutSeparatorKeepsTheDrive) {
  // "D:NEW.ARJ" is searched on drive D:; the match must name that file, not
  // one of the same name in the current directory.
  t_.env.mapDrive('D', dir());
  const MatchEntry* m = resolve("D:new.arj");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->dir.view(), "D:");
  EXPECT_EQ(m->fileName.view(), "NEW.ARJ");
}

TEST_F(ResolveTest, DirectoryLongerThanAMatchHoldsFindsNothing) {
  std::string deep = t_.dir / "";
  while (deep.size() <= 114) deep += "abcdefghij/";
  writeFile(deep + "F.ZIP", "f");
  MagicEntry magic;
  magic.path = deep + "F.ZIP";
  ASSERT_EQ(magic.path.view(), deep + "F.ZIP");  // the pattern itself fits its field
  EXPECT_EQ(resolve(deep + "F.ZIP"), nullptr);
}

// Magic requests read from a request list.
TEST(MagicRequests, FirstOfNamesDifferingInCaseServesEither) {
  TestSession t;
  writeFile(t.dir / "one/ONE.ZIP", "1");
  writeFile(t.dir / "two/TWO.ZIP", "22");
  writeFile(t.dir / "MAGIC.LST",
            "Files " + (t.dir / "one/*.ZIP") + "\nFILES !pw " + (t.dir / "two/*.ZIP") + "\n");
  writeFile(t.dir / "REQ.LST", "files\nFILES !pw\nfIlEs.zip\n");
  t.s.settings.magicListPath = t.dir / "MAGIC.LST";
  t.s.caller.requestListPath = t.dir / "REQ.LST";
  readMagicList(t.s.env, t.s.settings, t.s.magics, t.s.observer);
  ASSERT_EQ(t.s.magics.count(), 2);
  EXPECT_TRUE(test::readRequestList(t.s).isOk());
  ASSERT_EQ(t.s.requests.count(), 3);
  ASSERT_EQ(t.s.matches.count(), 2);
  EXPECT_TRUE(t.s.requests[0].isMagic);
  EXPECT_TRUE(t.s.requests[1].isMagic);
  EXPECT_FALSE(t.s.requests[2].isMagic);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(t.s.requests[i].found);
    EXPECT_EQ(t.s.matches[i].fileName.view(), "ONE.ZIP");
  }
  EXPECT_FALSE(t.s.matches[0].badPassword);
  EXPECT_TRUE(t.s.matches[1].badPassword);  // the first entry has no password
}

}  // namespace
}  // namespace trq
