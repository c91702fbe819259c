// The TRASHCAN and magic lists in the setup check: each line as trq2's own
// checkTrashcan and readMagicList take it, and the file each magic name
// would send now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CheckSystem.h"

namespace trq::check {
namespace {

using test::setFileTime;
using test::writeFile;

// Each case gets a system of its own whose list is that single line, so a finding can only come
// from the line under test.
TEST(TrashcanCheck, EachLineAsCheckTrashcanReadsIt) {
  struct Case {
    std::string line;
    Verdict verdict;
    std::string text;
  };
  // Parts missing from an address are read as 0: 2:5020 becomes 2:5020/0.0. A leading digit is
  // enough to make a line an address, so "1st Sysop" gives zone 1 and zeros. The line of 40
  // characters is one longer than the longest name a caller can have.
  const std::vector<Case> cases = {
      {"2:5020/666", Verdict::Ok, "\"2:5020/666\": the address 2:5020/666.0"},
      {"2:5020/666.3 the point", Verdict::Ok, ": the address 2:5020/666.3"},
      {"2:5020", Verdict::Warning, "\"2:5020\": read as the address 2:5020/0.0"},
      {"1st Sysop", Verdict::Warning,
       "read as the address 1:0/0.0 (a line that begins with a digit"},
      {"leech LARRY", Verdict::Ok, "\"leech LARRY\": the sysop name leech LARRY"},
      {"", Verdict::Warning, "an empty line: lists only a caller without a name"},
      {std::string(40, 'n'), Verdict::Warning,
       ": lists no caller (a caller's name has at most 39 characters)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    CheckSystem system;
    // The line feed is needed, since a last line without one is not read. The carriage return must
    // not count as part of the line, or the empty case would not be empty.
    writeFile(system.c("TRQ/TRASHCAN.LST"), k.line + "\r\n");
    const Findings findings = system.check();
    EXPECT_TRUE(findingWith(findings, k.verdict, "TRASHCAN", k.text)) << notOk(findings);
  }
}

TEST(TrashcanCheck, ALastLineWithoutLineFeedAndAListThatCannotBeRead) {
  CheckSystem system;
  writeFile(system.c("TRQ/TRASHCAN.LST"), "2:5020/666\nLeech Larry");
  Findings findings = system.check();
  // Only the finished line is counted; the rest after the last line feed is reported by itself.
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "TRASHCAN", ": 1 line"));
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "TRASHCAN",
                          "the last line has no line feed, and trq2 does not read it: "
                          "\"Leech Larry\""));
  // The list in C:\TRQ stays on disk; only the configured path changes, to a drive that has no
  // mapping.
  system.configure("TRASHCAN=E:\\TRASH.LST\n");
  findings = system.check();
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "TRASHCAN",
                          "E:\\TRASH.LST (drive E: is not mapped: TRQ_DRIVE_E is not set) cannot "
                          "be read: no caller is Listed"))
      << notOk(findings);
}

TEST(MagicCheck, EachNameWithTheFileItSendsNow) {
  CheckSystem system;
  writeFile(system.c("MAGIC/NEWS2.TXT"), "newer");
  // Times are set after both files are written, as writing would change them. NEWS2.TXT is 100
  // seconds newer, so the pattern, which fits both files, must pick it. Its content "newer" gives
  // the 5 bytes expected below.
  setFileTime(system.c("MAGIC/NEWS1.TXT"), 1700000000);
  setFileTime(system.c("MAGIC/NEWS2.TXT"), 1700000100);
  writeFile(system.c("TRQ/MAGIC.LST"),
            "; the magic names\n"
            "NEWS !Secret C:\\MAGIC\\NEWS*.TXT\n"
            "news C:\\MAGIC\\*.*\n"
            "BROKEN\n"
            "NOPAT \n"
            "FAR E:\\X\\*.*\n"
            "GONE C:\\NOWHERE\\*.ZIP\n"
            "BARE here.txt\n");
  const Findings findings = system.check();
  // Six of the eight lines count: the comment and BROKEN do not, while the repeated news does.
  // NOPAT differs from BROKEN only by the space after it, which makes it a name with an empty
  // pattern.
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "magic", ": 6 magic names"));
  EXPECT_TRUE(
      findingWith(findings, Verdict::Ok, "magic",
                  "NEWS (with a password): C:\\MAGIC\\NEWS*.TXT sends C:\\MAGIC\\NEWS2.TXT (" +
                      system.c("MAGIC/NEWS2.TXT") + "), 5 bytes"))
      << notOk(findings);
  // Names are compared without regard to case, so news repeats NEWS.
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "magic",
                          "news is named again: the first line of that name serves"));
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "magic",
                          "a line that is not understood, passed over: \"BROKEN\""));
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "magic", "NOPAT: no file pattern"));
  EXPECT_TRUE(findingWith(findings, Verdict::Error, "magic",
                          "FAR: E:\\X\\*.* looks in E:\\X\\ (drive E: is not mapped"));
  EXPECT_TRUE(findingWith(findings, Verdict::Error, "magic",
                          "GONE: C:\\NOWHERE\\*.ZIP looks in C:\\NOWHERE\\ (" +
                              system.c("NOWHERE") + "), which is not a directory"));
  EXPECT_TRUE(findingWith(findings, Verdict::Warning, "magic",
                          "BARE: here.txt is relative: trq2 takes it from the mailer's working "
                          "directory, which this check does not know"));
  // Looks through findings of every verdict, because the password of the NEWS line must not appear
  // in the text of any of them.
  for (const Finding& f : findings.all())
    EXPECT_EQ(f.text.find("Secret"), std::string::npos) << "a password is shown: " << f.text;

  // The list is still the one written above; its six names now exceed the limit of 2.
  system.configure("MAXMAGICS=2\n");
  EXPECT_TRUE(findingWith(system.check(), Verdict::Warning, "magic",
                          "the list reaches MAXMAGICS=2: names after the first 2 are not read"));
}

}  // namespace
}  // namespace trq::check
