// The frame of a run: the line reader, the banner, the argument test, the
// fatal-error routine, the table allocation and the session time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionSupport.h"
#include "host/Env.h"
#include "session/RunSequence.h"
#include "session/Session.h"

namespace trq {
namespace {

using test::ProcessExit;
using test::TempDir;
using test::TestEnv;
using test::writeFile;
using namespace std::string_literals;

// Every line that readLine delivers from a file with these bytes.
std::vector<std::string> linesOf(const TempDir& dir, const std::string& bytes) {
  writeFile(dir / "lines.txt", bytes);
  auto file = host::systemEnv().open(dir / "lines.txt", host::Access::Read, host::Share::DenyNone,
                                     host::Mode::Text);
  // The function returns a value, so an ASSERT, which returns nothing, cannot be used here. The
  // failure is recorded and the empty list goes back to the caller.
  EXPECT_TRUE(file);
  std::vector<std::string> lines;
  if (!file) return lines;
  TextReader in(*file);
  std::string line;
  while (readLine(in, line)) {
    // Checked for each delivered piece, so every case of the tables below also tests the bound.
    EXPECT_LE(line.size(), kLineCapacity);
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadLine, LineRules) {
  using Lines = std::vector<std::string>;
  // 2,047 characters is the longest piece that the cases expect, so these two lengths lie just
  // below it and on it.
  const std::string x2046(2046, 'x'), x2047(2047, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // A line counts only when its LF is read, so text after the last LF is dropped. A longer line
  // comes in pieces: 5,000 characters give 2,047 + 2,047 + 906. A full piece is delivered at its
  // LF or when more text follows it: 2,047 characters at the end of the file give nothing, but
  // with "tail" behind them they are delivered and "tail" is dropped. The Ctrl-Z literal is split
  // because \x1A would otherwise take the b as a further hexadecimal digit.
  const std::vector<Case> cases = {
      {"plain lines", "a\nbb\n", {"a", "bb"}},
      {"empty file", "", {}},
      {"empty lines", "\n\n", {"", ""}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"CR inside a line", "a\rb\r\r\n", {"ab"}},
      {"last line without LF", "a\nb", {"a"}},
      {"only a line without LF", "abc", {}},
      {"Ctrl-Z after the last LF",
       "a\n\x1A"
       "b\n",
       {"a"}},
      {"Ctrl-Z inside a line", "a\nb\x1A\n", {"a"}},
      {"NUL ends the text of its line", "ab\0cd\nef\n"s, {"ab", "ef"}},
      {"line of 2,046", x2046 + "\n", {x2046}},
      {"line of 2,047", x2047 + "\nz\n", {x2047, "z"}},
      {"line of 2,048", x2047 + "y\nz\n", {x2047, "y", "z"}},
      {"line of 2,047 CR LF", x2047 + "\r\n", {x2047}},
      {"long line in pieces",
       std::string(5000, 'q') + "\nz\n",
       {std::string(2047, 'q'), std::string(2047, 'q'), std::string(906, 'q'), "z"}},
      {"full piece at the end without LF", "a\n" + x2047, {"a"}},
      {"long last line without LF", "a\n" + x2047 + "tail", {"a", x2047}},
  };
  TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(linesOf(dir, k.bytes), k.lines);
  }
}

TEST(ReadLine, HundredKilobyteLineLosesNothingAfterIt) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += char('a' + i % 26);
  std::vector<std::string> lines = linesOf(dir, bytes + "\nnext\n");
  // 100,000 / 2,047 is 48 with 1,744 left over: 48 full pieces, one short piece and "next" make
  // 50. The ASSERT also protects back() below from an empty list.
  ASSERT_EQ(lines.size(), 100000 / 2047 + 2);
  std::string joined;
  // Written as i + 1 < size() to leave out "next", so that the pieces joined must give the long
  // line byte for byte.
  for (size_t i = 0; i + 1 < lines.size(); ++i) joined += lines[i];
  EXPECT_EQ(joined, bytes);
  EXPECT_EQ(lines.back(), "next");
}

TEST(Banner, BoxInCp437OrUtf8) {
  TestEnv env;
  Session s(env);
  printBanner(s);
  EXPECT_EQ(env.console, test::bannerCp437());

  TestEnv utf8;
  // Set before the session is built, so the test does not depend on when the session looks at it.
  utf8.utf8Console = true;
  Session u(utf8);
  printBanner(u);
  EXPECT_EQ(utf8.console, test::bannerUtf8());
}

TEST(ArgumentTest, CountFitsTheMode) {
  const std::string usage =
      "Mode     Command line syntax\n"
      "cmd      TRQ2 <infile> <outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n"
      "cmd (SF) TRQ2 <in & outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n"
      "SRIF     TRQ2 <full path and filename of SRIF-file>\n"
      "\nSee TRQ.DOC for the correct setup with your mailer.\n";
  const std::string srifLine = "TRQ is operating in SRIF mode.\n\n";
  const std::string cmdLine = "TRQ is operating in command line mode.\n\n";
  // SRIF mode takes exactly one argument, whatever SAMEFILE says. Command-line mode takes five, or
  // four when one file serves as input and output.
  struct Case {
    bool srif = false;      // SRIF=
    bool sameFile = false;  // SAMEFILE=
    // This is argc - 1, so -1 stands for a program started without even argument 0.
    int count = 0;          // arguments after argument 0
    bool fits = false;
  };
  const Case cases[] = {
      {.srif = true, .count = 1, .fits = true},
      {.srif = true, .count = 0, .fits = false},
      {.srif = true, .count = 2, .fits = false},
      {.srif = true, .sameFile = true, .count = 1, .fits = true},
      {.srif = true, .sameFile = true, .count = 4, .fits = false},
      {.count = 5, .fits = true},
      {.count = 4, .fits = false},
      {.count = 6, .fits = false},
      {.sameFile = true, .count = 4, .fits = true},
      {.sameFile = true, .count = 5, .fits = false},
      {.count = 0, .fits = false},
      {.count = -1, .fits = false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.srif << k.sameFile << k.count);
    TestEnv env;
    Session s(env);
    s.settings.srifMode = k.srif;
    s.settings.sameFile = k.sameFile;
    EXPECT_EQ(checkArguments(s, k.count), k.fits);
    // The mode line is printed in both outcomes and the usage only on a misfit. Comparing the
    // whole console shows that nothing else is written.
    EXPECT_EQ(env.console, (k.srif ? srifLine : cmdLine) + (k.fits ? "" : usage));
  }
}

// The order of the members matters: the session is built on env and writes to it, so env must be
// built first and destroyed last. The log that a session holds is also gone before the directory.
class FatalErrorTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestEnv env;
  Session s{env};
};

TEST_F(FatalErrorTest, ConsoleLogDelayAndExit) {
  writeFile(dir / "trq.log", "old\r\n");
  s.activityLog =
      env.open(dir / "trq.log", host::Access::ReadWrite, host::Share::DenyWrite, host::Mode::Text);
  ASSERT_TRUE(s.activityLog);
  // The file is opened for reading and writing at its start. Without this seek the error line
  // would overwrite "old" instead of following it.
  s.activityLog->seek(0, host::Whence::End);
  // The test environment turns the exit of the process into a ProcessExit exception, which lets
  // the test look at the state that is left behind.
  try {
    fatalError(s, 2, "request file %s not found", "C:\\IN.REQ");
    FAIL() << "fatalError returned";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 2);
  }
  // The console gets LF and the delay notice, while the log gets the error line alone, with CR LF.
  EXPECT_EQ(env.console,
            "*** Error: request file C:\\IN.REQ not found ***\n\n[Delaying 2 seconds]\n");
  // The environment records the delay, and one entry means one sleep. The next test exits with 3
  // and still announces 2 seconds, so the delay does not follow the exit code.
  EXPECT_EQ(env.sleptSeconds, std::vector<int>{2});
  EXPECT_FALSE(s.activityLog);  // closed
  EXPECT_EQ(test::readFile(dir / "trq.log"),
            "old\r\n*** Error: request file C:\\IN.REQ not found ***\r\n");
}

TEST_F(FatalErrorTest, LongMessageIsCutAndWorksWithoutLog) {
  const std::string name(5000, 'n');
  try {
    fatalError(s, 3, "%s", name.c_str());
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  // The cut applies to the formatted message, not to its frame: the buffer keeps 2,047 characters,
  // and the console shows all of them with the closing stars intact.
  EXPECT_EQ(s.lineBuffer, name.substr(0, 2047));
  EXPECT_EQ(env.console, "*** Error: " + name.substr(0, 2047) + " ***\n\n[Delaying 2 seconds]\n");
}

TEST_F(FatalErrorTest, TablesAllocatedOrCodeThree) {
  struct Case {
    int32_t freqs, matches, magics;
    bool ok;
  };
  // Each failing row but the last raises a single limit, so the failure of each table is seen
  // apart from the other two.
  const Case cases[] = {
      {256, 256, 256, true},         {1, 1, 1, true},
      {2000000000, 256, 256, false}, {256, 2000000000, 256, false},
      {256, 256, 2000000000, false}, {INT32_MAX, INT32_MAX, INT32_MAX, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.freqs << " " << k.matches << " " << k.magics);
    TestEnv e;
    Session t(e);
    t.settings.maxFreqs = k.freqs;
    t.settings.maxMatches = k.matches;
    t.settings.maxMagics = k.magics;
    // -1 means that allocateTables returned without ending the process.
    int code = -1;
    try {
      allocateTables(t);
    } catch (const ProcessExit& x) {
      code = x.code;
    }
    if (k.ok) {
      EXPECT_EQ(code, -1);
      // The capacity must equal the limit, which shows that the room is reserved before the first
      // entry is stored.
      EXPECT_EQ(t.requests.capacity(), size_t(k.freqs));
      EXPECT_EQ(t.matches.capacity(), size_t(k.matches));
      EXPECT_EQ(t.magics.capacity(), size_t(k.magics));
      // This size stays the same with limits of 1 and of 256.
      EXPECT_EQ(t.indexBuffer.size(), 7680u);
      EXPECT_EQ(e.console, "");
    } else {
      EXPECT_EQ(code, 3);
      EXPECT_EQ(e.console,
                "*** Error: not enough memory; turn swapping on! ***\n\n[Delaying 2 seconds]\n");
    }
  }
}

TEST(SessionTime, TakenFromTheLocalClock) {
  TestEnv env;
  // Month 2 is March, counted from 0: the clock value below, read as seconds since 1970, is 5
  // March 1997, 14:03:09 UTC.
  env.brokenDown = host::LocalTime{5, 2, 1997, 14, 3, 9};
  env.clock = 857570589u;
  Session s(env);
  takeSessionTime(s);
  // back() on an empty vector is undefined, so the test has to stop here if the local time was
  // never asked for.
  ASSERT_FALSE(env.localTimesAsked.empty());
  EXPECT_EQ(env.localTimesAsked.back(), 857570589u);
  EXPECT_EQ(s.sessionTime.day, 5);
  EXPECT_EQ(s.sessionTime.month, 2);
  EXPECT_EQ(s.sessionTime.year, 1997);
  EXPECT_EQ(s.sessionTime.second, 9);
}

}  // namespace
}  // namespace trq
