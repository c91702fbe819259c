// The report template: the first character of each line, the blocks of file
// entries, the value macros, replaceAll, the text-file rules and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "output/ReportTemplate.h"

namespace trq::test {
namespace {

using namespace std::string_literals;

// Each test fills fields of the session `s` and compares the bytes that render() returns. The
// facts are gathered again from `s` on each call, so one test can render, change a field and
// render again. Lines in the result end in a bare CR, whatever the line ends of the template were.
class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { allocate(s); }

  // Renders template bytes (written to a file, read in text mode) into memory.
  std::string render(const std::string& templateBytes) {
    const std::string path = dir / "TRQ.TPL";
    writeFile(path, templateBytes);
    // Text mode matters here: TextFileRules and BadInput expect CR LF to count as one line end and
    // a Ctrl-Z to end the template.
    auto file = env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
    EXPECT_TRUE(file);
    // EXPECT_TRUE records a failure but lets the test run on, so this return keeps a file that did
    // not open from being dereferenced.
    if (!file) return {};
    return renderTemplateText(reportFacts(s), *file);
  }

  TempDir dir;
  // The session is constructed from `env`, so `env` has to be declared before `s`; members are
  // built in the order of their declaration.
  TestEnv env = outputEnv();
  Session s{env};
};

// The conditions that a first character can test. They default to false, so a case names just the
// one it turns on.
struct Flags {
  bool anySent = false;
  bool allGood = false;
  bool anyNotFound = false;
  bool anyOverLimit = false;
  bool anyBadPassword = false;
  // Unlike the other flags, which go to `s.outcome`, this one is copied to `s.caller.listed`.
  bool callerListed = false;
};

TEST_F(TemplateTest, FirstCharacterDecidesAndIsRemoved) {
  struct Case {
    std::string line;
    Flags flags;
    std::string expected;
  };
  const Flags none{};
  // With every flag set a comment line must still vanish, so no condition can bring it out.
  const Flags all{.anySent = true,
                  .allGood = true,
                  .anyNotFound = true,
                  .anyOverLimit = true,
                  .anyBadPassword = true,
                  .callerListed = true};
  // Conditional characters come in pairs, once with the flag and once without. '-' is the inverse
  // of '+': it prints while `allGood` is false. Exactly one character is removed, so "##" leaves
  // "#", and a lone "*" whose flag is set leaves an empty line, while an unset flag leaves no line
  // end either. A first character without a meaning, such as a space, a letter or '@', stays in
  // the text.
  const std::vector<Case> cases = {
      {";comment", all, ""},
      {";comment", none, ""},
      {"#always", none, "always\r"},
      {"#*starred", none, "*starred\r"},
      {"##", none, "#\r"},
      {"*sent", {.anySent = true}, "sent\r"},
      {"*sent", none, ""},
      {"*", {.anySent = true}, "\r"},
      {"*", none, ""},
      {"+good", {.allGood = true}, "good\r"},
      {"+good", none, ""},
      {"-bad", none, "bad\r"},
      {"-bad", {.allGood = true}, ""},
      {"?nf", {.anyNotFound = true}, "nf\r"},
      {"?nf", none, ""},
      {"!ol", {.anyOverLimit = true}, "ol\r"},
      {"!ol", none, ""},
      {"%pw", {.anyBadPassword = true}, "pw\r"},
      {"%pw", none, ""},
      {"&listed", {.callerListed = true}, "listed\r"},
      {"&listed", none, ""},
      {"", none, "\r"},
      {" space", none, " space\r"},
      {"letter", none, "letter\r"},
      {"@at", none, "@at\r"},
      {"=other", none, "=other\r"},
  };
  for (const Case& c : cases) {
    // All six flags are assigned in each round, so nothing is carried over from the case before.
    s.outcome.anySent = c.flags.anySent;
    s.outcome.allGood = c.flags.allGood;
    s.outcome.anyNotFound = c.flags.anyNotFound;
    s.outcome.anyOverLimit = c.flags.anyOverLimit;
    s.outcome.anyBadPassword = c.flags.anyBadPassword;
    s.caller.listed = c.flags.callerListed;
    // The line feed is needed: a last line without one is not written, as TextFileRules shows.
    EXPECT_EQ(render(c.line + "\n"), c.expected) << c.line;
  }
}

// When a line names several block macros, one block wins by rank and not by position: sent files,
// then over limit, then bad password, then not found. The rest of the line, with its text and
// value macros, is dropped.
TEST_F(TemplateTest, BlocksByPriorityReplaceTheWholeLine) {
  MatchEntry& sent = addMatch(s, "C:\\F\\", "SENT.ZIP", 100);
  sent.description = "Sent file";
  MatchEntry& over = addMatch(s, "C:\\F\\", "OVER.ZIP", 200);
  over.overLimit = true;
  MatchEntry& pw = addMatch(s, "C:\\F\\", "PW.ZIP", 300);
  pw.badPassword = true;
  // A match with both refusals appears in both refusal blocks, and either flag alone keeps a match
  // out of the sent block.
  MatchEntry& both = addMatch(s, "C:\\F\\", "BOTH.ZIP", 400);
  both.overLimit = true;
  both.badPassword = true;
  RequestEntry& r = *s.requests.add();
  r.name = "MISSING.TXT";

  const std::string sentEntry = "SENT.ZIP           100  Sent file\r";
  const std::string overEntry = "OVER.ZIP           200  <no description available>\r";
  const std::string pwEntry = "PW.ZIP             300  <no description available>\r";
  const std::string bothEntry = "BOTH.ZIP           400  <no description available>\r";
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"before @SENTFILES@ after @FILES@", sentEntry},
      {"@OVERLIMIT@ @SENTFILES@", sentEntry},
      {"@NOTFOUND@@BADPASSWORD@@OVERLIMIT@", overEntry + bothEntry},
      {"@NOTFOUND@ @BADPASSWORD@", pwEntry + bothEntry},
      {"x@NOTFOUND@y", "MISSING.TXT\r"},
      {"@sentfiles@", "@sentfiles@\r"},  // block macros are case-sensitive
      {"#@SENTFILES@", sentEntry},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.line + "\n"), c.expected) << c.line;

  // An empty block writes nothing, not even a line end.
  s.matches[0].overLimit = true;
  // SENT.ZIP now carries a refusal like the other three matches, so no entry is left for the block
  // and the lines around it close up.
  EXPECT_EQ(render("a\n@SENTFILES@\nb\n"), "a\rb\r");
}

TEST_F(TemplateTest, FileEntriesWithDescriptions) {
  struct Case {
    std::string name;
    int32_t size;
    // No description and an empty one differ: nullopt prints the placeholder, while "" prints
    // nothing after the size.
    std::optional<std::string> description;
    std::string expected;
  };
  // The column where a description starts: 12 for the name, a space, 9 for the size and two spaces
  // make 24. Continuation lines are indented by this much, even when they are empty.
  const std::string pad(24, ' ');
  // A ten-digit size such as 2147483647 is not cut; it pushes its description one column to the
  // right.
  const std::vector<Case> cases = {
      {"FILE.ZIP", 12345, "First line\nSecond line",
       "FILE.ZIP         12345  First line\r" + pad + "Second line\r"},
      {"A.B", 0, std::nullopt, "A.B                  0  <no description available>\r"},
      {"ABCDEFGH.ZIP", 123456789, "x", "ABCDEFGH.ZIP 123456789  x\r"},
      {"BIG.ZIP", 2147483647, "y", "BIG.ZIP      2147483647  y\r"},
      {"T.ZIP", 1, "one\n\nthree", "T.ZIP                1  one\r" + pad + "\r" + pad + "three\r"},
      {"L.ZIP", 1, "\nafter", "L.ZIP                1  \r" + pad + "after\r"},
      {"E.ZIP", 1, "", "E.ZIP                1  \r"},
      // Descriptions are written as they stand: macros and percent signs stay.
      {"M.ZIP", 1, "@FILES@ 100% %s", "M.ZIP                1  @FILES@ 100% %s\r"},
  };
  // Gives @FILES@ a value of its own, so a macro expanded inside a description would show up as 7.
  s.totals.sendCount = 7;
  for (const Case& c : cases) {
    s.matches.clear();
    addMatch(s, "", c.name, c.size).description = c.description;
    EXPECT_EQ(render("@SENTFILES@\n"), c.expected) << c.name;
    EXPECT_EQ(s.matches[0].description, c.description);  // left unchanged for the copy
  }
}

TEST_F(TemplateTest, DescriptionOfMaximumLength) {
  // 2,047 characters: 20 lines of 100 characters and one of 27, LF-separated.
  std::string description;
  std::string expected = "MAX.ZIP              5  ";
  for (int i = 0; i < 20; ++i) {
    // Each line has its own letter, so a line that is lost, repeated or moved changes the result.
    std::string line(100, char('a' + i));
    description += line + "\n";
    expected += (i ? std::string(24, ' ') : "") + line + "\r";
  }
  description += std::string(27, 'z');
  expected += std::string(24, ' ') + std::string(27, 'z') + "\r";
  // Checks the sum that the test rests on: 20 lines of 101 bytes with their LF, plus 27, is 2,047.
  ASSERT_EQ(description.size(), 2047u);
  addMatch(s, "", "MAX.ZIP", 5).description = description;
  EXPECT_EQ(render("@SENTFILES@\n"), expected);
}

TEST_F(TemplateTest, NotFoundEntries) {
  auto add = [&](const char* name, uint32_t updateAfter, bool found) {
    RequestEntry& r = *s.requests.add();
    r.name = name;
    // Zero means an ordinary request; any other time adds the update note after the name.
    r.updateAfter = updateAfter;
    r.found = found;
  };
  add("NEWS.TXT", 1709640000, false);  // 5 March 2024, 12:00 UTC
  add("FOUND.ZIP", 0, true);
  add("*.*", 0, false);
  // Exactly 31 days after the epoch, at midnight UTC. A date taken in a zone west of UTC would
  // come out as 31 January.
  add("OLD.TXT", 86400 * 31, false);  // 1 February 1970
  add("100%.ZIP", 0, false);          // names are written unchanged
  EXPECT_EQ(render("@NOTFOUND@\n"),
            "NEWS.TXT (update request: after 05-Mar-2024)\r"
            "*.*\r"
            "OLD.TXT (update request: after 01-Feb-1970)\r"
            "100%.ZIP\r");
}

TEST_F(TemplateTest, ValueMacros) {
  s.caller.name = "Bob Caller";
  s.caller.firstName = "Bob";
  s.totals.sendCount = 3;
  s.totals.sendBytes = 2048;
  s.totals.freeCount = 1;
  s.totals.freeBytes = 1023;
  // The limits are indexed by caller class: Unsecure reads the first element, Secure the second
  // and Listed the third. Zero prints UNLIMITED and -1 prints NONE; other values print as numbers,
  // even -5 below.
  s.settings.maxFiles = {0, 10, -1};
  s.settings.maxKB = {-1, 0, -1};
  s.caller.callerClass = CallerClass::Unsecure;
  struct Case {
    std::string line;
    std::string expected;
  };
  // Value macros need their exact case and both '@' signs, otherwise the text stays. In
  // "@@FILES@@" the inner macro is replaced and the outer signs remain, giving "@3@".
  const std::vector<Case> cases = {
      {"Hello @SYSOPNAME@ (@SYSOPFIRST@)", "Hello Bob Caller (Bob)"},
      {"@SYSOPNAME@@SYSOPNAME@", "Bob CallerBob Caller"},
      {"@FILES@ files, @KB@ KB, free @FREEFILES@/@FREEKB@", "3 files, 2 KB, free 1/0"},
      {"max @MAXFILES@ / @MAXKB@", "max UNLIMITED / NONE"},
      {"@sysopname@ @Files@ @KB", "@sysopname@ @Files@ @KB"},
      {"100% done, %s %d %n", "100% done, %s %d %n"},
      {"@@FILES@@", "@3@"},
      {"@FILES", "@FILES"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.line + "\n"), c.expected + "\r") << c.line;

  s.caller.callerClass = CallerClass::Secure;
  EXPECT_EQ(render("@MAXFILES@ @MAXKB@\n"), "10 UNLIMITED\r");
  s.caller.callerClass = CallerClass::Listed;
  EXPECT_EQ(render("@MAXFILES@ @MAXKB@\n"), "NONE NONE\r");
  s.settings.maxFiles[2] = -5;
  s.settings.maxKB[2] = 2147483647;
  EXPECT_EQ(render("@MAXFILES@ @MAXKB@\n"), "-5 2147483647\r");

  struct KB {
    int32_t bytes;
    std::string kb;
  };
  // Kilobytes are whole units of 1,024 bytes, rounded down: 1023 gives 0, and 2147483647 gives
  // 2097151 and not 2097152.
  for (const KB& k : std::vector<KB>{{0, "0"},
                                     {1023, "0"},
                                     {1024, "1"},
                                     {2048, "2"},
                                     {1048576, "1024"},
                                     {2147483647, "2097151"}}) {
    s.totals.sendBytes = k.bytes;
    s.totals.freeBytes = k.bytes;
    EXPECT_EQ(render("@KB@ @FREEKB@\n"), k.kb + " " + k.kb + "\r") << k.bytes;
  }
}

// Macros are replaced one after another over the whole line, @SYSOPNAME@ first and @SYSOPFIRST@
// next. The name's own @SYSOPNAME@ therefore stays, its @SYSOPFIRST@ is expanded, and the
// @SYSOPNAME@ which that brings in comes too late. The number macros follow, so they are filled in
// wherever either name put them.
TEST_F(TemplateTest, InsertedValuesAreSearchedOnlyByLaterMacros) {
  s.totals.sendCount = 4;
  s.totals.sendBytes = 5 * 1024;
  s.settings.maxFiles = {0, 0, -1};
  s.caller.name = "@FILES@ @SYSOPNAME@ @SYSOPFIRST@ @KB@";
  s.caller.firstName = "@SYSOPNAME@ @SYSOPFIRST@ @MAXFILES@";
  EXPECT_EQ(render("@SYSOPNAME@|@SYSOPFIRST@\n"),
            "4 @SYSOPNAME@ @SYSOPNAME@ @SYSOPFIRST@ UNLIMITED 5|@SYSOPNAME@ @SYSOPFIRST@ "
            "UNLIMITED\r");
}

TEST(ReplaceAll, EdgeCases) {
  struct Case {
    std::string text, macro, value, expected;
  };
  // In "@@A@@" the match starts at the second '@', and the result "@A@" happens to spell the macro
  // again; it must not be replaced a second time.
  const std::vector<Case> cases = {
      {"", "@A@", "x", ""},
      {"@A@", "@A@", "", ""},
      {"x@A@y@A@z", "@A@", "-", "x-y-z"},
      {"@A@@A@", "@A@", "@A@@A@", "@A@@A@@A@@A@"},  // never re-searched
      {"@@A@@", "@A@", "A", "@A@"},
      {"@A@", "@A@", "a much longer value than the macro", "a much longer value than the macro"},
      {"no macro here", "@A@", "x", "no macro here"},
      {"abc", "", "x", "abc"},  // an empty macro replaces nothing
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    replaceAll(text, c.macro, c.value);
    EXPECT_EQ(text, c.expected) << c.text;
  }
  std::string text = "@N@ and @N@";
  // The smallest int32_t is written as a subtraction because 2147483648 does not fit an int, so a
  // minus sign before it would negate a wider type.
  replaceNumber(text, "@N@", -2147483647 - 1);
  EXPECT_EQ(text, "-2147483648 and -2147483648");
}

TEST_F(TemplateTest, TextFileRules) {
  // CR LF line ends, a last line without its line feed, and a Ctrl-Z.
  EXPECT_EQ(render("one\r\ntwo\r\nlast"), "one\rtwo\r");
  // The literal is split because a hex escape takes in every hex digit after it: "\x1Aafter" would
  // read 'a' and 'f' as part of the escape.
  EXPECT_EQ(render("one\n\x1A"
                   "after\n"),
            "one\r");
  EXPECT_EQ(render(""), "");
  // An empty template writes nothing, but each empty line of a template is kept as a line end.
  EXPECT_EQ(render("\n\n"), "\r\r");
}

TEST_F(TemplateTest, BadInput) {
  s.caller.name = std::string(39, 'N');
  s.caller.firstName = "F";

  // A line of 100 kB comes in pieces of kLineCapacity characters; nothing is lost.
  std::string out = render(std::string(100000, 'x') + "\nend\n");
  // Counts the characters instead of comparing the text, since each piece ends in a CR of its own.
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 100000);
  EXPECT_EQ(out.substr(out.size() - 4), "end\r");
  EXPECT_EQ(out.find('\n'), std::string::npos);

  // A NUL ends a line's text; the line after it is read as usual. A Ctrl-Z
  // ends the template inside its line, which is then not written.
  EXPECT_EQ(render("ab\0cd\n\0xyz\n*\0\nnext\n"s), "ab\r\rnext\r");
  EXPECT_EQ(render("one\ntw\x1Ao\nthree\n"), "one\r");

  // Lines of 2,046 and 2,047 characters are written whole; the 2,048th
  // character of a line is a line of its own.
  for (size_t n : {size_t{2046}, size_t{2047}, size_t{2048}}) {
    // The closing 'Z' shows where the last character lands: at 2,048 it moves to the next output
    // line.
    const std::string line = std::string(n - 1, 'x') + "Z";
    const std::string expected = n <= 2047 ? line + "\r" : std::string(2047, 'x') + "\rZ\r";
    EXPECT_EQ(render(line + "\nend\n"), expected + "end\r") << n;
  }

  // Thousands of macros in one line, growing far beyond kLineCapacity.
  std::string many;
  while (many.size() + 11 <= 2047) many += "@SYSOPNAME@";
  // 2047 / 11 gives 186 macros. With a name of 39 characters the line grows from 2,046 to 7,254
  // characters.
  const size_t count = many.size() / 11;
  out = render(many + "\n");
  EXPECT_EQ(out, std::string(count * 39, 'N') + "\r");

  // A name that multiplies again under the later macros.
  s.caller.name = "@MAXKB@@MAXKB@@MAXKB@@MAXKB@@MAXKB@@KB@";
  s.settings.maxKB = {0, 0, -1};
  // 1,000 KB, so each name becomes five times UNLIMITED and "1000", 49 characters. The line
  // reaches 186 × 49 = 9,114.
  s.totals.sendBytes = 1024 * 1000;
  const std::string value = "UNLIMITEDUNLIMITEDUNLIMITEDUNLIMITEDUNLIMITED1000";
  out = render(many + "\n");
  std::string expected;
  for (size_t i = 0; i < count; ++i) expected += value;
  EXPECT_EQ(out, expected + "\r");

  std::string kbs;
  while (kbs.size() + 4 <= 2047) kbs += "@KB@";
  // The smallest byte count divides exactly, -2147483648 / 1024 = -2097152. Each of the 511
  // four-character macros becomes eight characters, minus sign included.
  s.totals.sendBytes = -2147483647 - 1;
  out = render(kbs + "\n");
  expected.clear();
  for (size_t i = 0; i < kbs.size() / 4; ++i) expected += "-2097152";
  EXPECT_EQ(out, expected + "\r");
}

}  // namespace
}  // namespace trq::test
