// The explanation of a session: for each kind of decision that keeps a file
// from the caller, or sends it, the verdict printed on a small file base;
// trq2's fatal errors and bad request lines shown as findings.
#include "check/Explain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CheckSystem.h"
#include "RequestSupport.h"

namespace trq::check {
namespace {

using test::Bbs;

// Area 1 at level 0 (A.ZIP, DUP.ZIP, GONE.ZIP that is not on disk, OLD.ZIP
// of 2001), area 2 at level 20 (HIGH.ZIP, DUP.ZIP again); the magic name
// NEWS wants the password SECRET.
constexpr const char* kBase =
    "bbs C:\\TS\n"
    "area 1 Files\ndir C:\\A1\nlisting C:\\A1\\FILES.BBS\n"
    "file A.ZIP size=3000 : the first file\n"
    "file B.ZIP size=3000 : the second file\n"
    "file C.ZIP size=3000 : the third file\n"
    "file DUP.ZIP size=100 : a file in two areas\n"
    "file GONE.ZIP disk=no : listed, not on disk\n"
    "file OLD.ZIP size=10 time=@1000000000 : an old file\n"
    "area 2 High\ndir C:\\A2\nlisting C:\\A2\\FILES.BBS\nlevel 20\n"
    "file HIGH.ZIP size=10 : for high levels\n"
    "file DUP.ZIP size=200 : the same name again\n"
    "put C:\\MAGIC\\NEWS1.TXT size=10\n";

// The rows are written with designated initializers, which must follow the order of declaration,
// so a new member has to take the same place here and in the rows. The two flags may be left out
// of a row and are then false.
struct Row {
  const char* what;
  const char* config;  // lines of TRQ.CFG besides the base ones
  std::vector<std::string> requests;
  std::string topic;     // of the finding that must be printed
  std::string decision;  // its "decision" member
  std::string fragment;  // a piece of its text
  bool secure = false;
  bool todayFourKilobytes = false;  // TRQTODAY.DAT: the caller has had 4 KB today
};

// Topic, fragment and decision must all be met by one and the same finding; a fitting text with
// another decision is passed over. The verdict is not compared here, so the caller has to check
// it. The pointer leads into the findings and is good only as long as they live.
const Finding* decisionOf(const Findings& findings, const Row& row) {
  for (const Finding& f : findings.all()) {
    if (f.topic != row.topic || f.text.find(row.fragment) == std::string::npos) continue;
    for (const auto& [name, value] : f.members)
      if (name == "decision" && value == row.decision) return &f;
  }
  return nullptr;
}

// The whole report as text, used in failure messages and also searched directly by the tests
// below.
std::string all(const Findings& findings) {
  return renderText(findings);
}

// The caller is 2:5020/2.0 in every test. The TRASHCAN line and the daily record in the table test
// carry that same address, so changing it here without changing them would make those rows miss
// the caller.
Findings explain(const Bbs& bbs, const std::vector<std::string>& requests, bool secure = false) {
  Variables variables(bbs.environment.begin(), bbs.environment.end());
  variables["TESSARAN"] = "C:\\TS";
  CheckEnv env(variables);
  Findings findings;
  ExplainInput in{.program = "C:\\TRQ\\trq2",
                  .callerClass = secure ? CallerClass::Secure : CallerClass::Unsecure,
                  .address = {2, 5020, 2, 0},
                  .sysop = "Bob_Caller",
                  .requests = requests};
  explainSession(env, in, findings);
  return findings;
}

TEST(Explain, EachDecisionIsPrintedWithItsVerdict) {
  // Each row is set up so that the decision it names is the one reached. DUP.ZIP in area 2 passes
  // the level check, 20 against 50, so that the duplicate rule is what stops it; this needs
  // secure, since the row sets MAXLEVEL_SECURE. OLD.ZIP has the time 1000000000, below the
  // 1500000000 asked for. With MAXFILES=2, A.ZIP and B.ZIP use up the limit and C.ZIP is the
  // third.
  const Row rows[] = {
      {.what = "sent",
       .config = "",
       .requests = {"A.ZIP"},
       .topic = "limits",
       .decision = "sent",
       .fragment = "A.ZIP (3000 bytes): sent"},
      {.what = "refused by level",
       .config = "MAXLEVEL=10\n",
       .requests = {"HIGH.ZIP"},
       .topic = "request 1",
       .decision = "level",
       .fragment = "HIGH.ZIP in area 2 (level 20, at most 10 for an unsecure caller): refused by "
                   "level: 20 is above 10"},
      {.what = "the same name in a later area",
       .config = "MAXLEVEL_SECURE=50\n",
       .requests = {"DUP.ZIP"},
       .topic = "request 1",
       .decision = "duplicate",
       .fragment = "DUP.ZIP in area 2 (level 20, at most 50 for a secure caller): refused by the "
                   "duplicate rules: the same name is matched already, C:\\A1\\DUP.ZIP (100 bytes, "
                   "area 1), and SENDDUPENAME=N",
       .secure = true},
      {.what = "listed, not on disk",
       .config = "",
       .requests = {"GONE.ZIP"},
       .topic = "request 1",
       .decision = "notOnDisk",
       .fragment =
           "GONE.ZIP in area 1 (level 0, at most 32767 for an unsecure caller): not on disk: "
           "C:\\A1\\GONE.ZIP"},
      {.what = "not newer than the update time",
       .config = "",
       .requests = {"OLD.ZIP +1500000000"},
       .topic = "request 1",
       .decision = "notNewer",
       .fragment = "is not newer than the update time"},
      {.what = "over the file limit",
       .config = "MAXFILES=2\n",
       .requests = {"A.ZIP", "B.ZIP", "C.ZIP"},
       .topic = "limits",
       .decision = "overFiles",
       .fragment = "C.ZIP (3000 bytes): over the file limit of the session: 2 files counted "
                   "before it, at most 2"},
      {.what = "a caller that the TRASHCAN list names gets free files only",
       .config = "TRASHCAN=C:\\TRQ\\TRASH.LST\nAVOIDMULTI=Y\n",
       .requests = {"A.ZIP"},
       .topic = "limits",
       .decision = "overFiles",
       .fragment = "A.ZIP (3000 bytes): not free, and only free files are sent to a caller that "
                   "the TRASHCAN list names"},
      {.what = "a class that gets free files only",
       .config = "MAXFILES=-2\n",
       .requests = {"A.ZIP"},
       .topic = "limits",
       .decision = "overFiles",
       .fragment = "A.ZIP (3000 bytes): not free, and only free files are sent to unsecure "
                   "callers (MAXFILES=-2)"},
      {.what = "over the kilobyte limit of the day",
       .config = "MAXKB=6\nAVOIDMULTI=Y\n",
       .requests = {"A.ZIP"},
       .topic = "limits",
       .decision = "overKilobytes",
       .fragment = "A.ZIP (3000 bytes): over the kilobyte limit of the day: 7 KB with it, at "
                   "most 6",
       .todayFourKilobytes = true},
      {.what = "wrong password",
       .config = "",
       .requests = {"NEWS !guess"},
       .topic = "request 1",
       .decision = "badPassword",
       .fragment = "refused: wrong password (guess) for the magic name NEWS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new system for every row keeps the configuration, lists and daily totals of one row from
    // reaching the next.
    Bbs bbs;
    bbs.configure(std::string("MAGIC=C:\\TRQ\\MAGIC.LST\n") + row.config);
    bbs.writeText("C:\\TRQ\\MAGIC.LST", "NEWS !SECRET C:\\MAGIC\\NEWS*.TXT\n");
    // Written for every row, but only the row that sets TRASHCAN to this path has the list in its
    // configuration.
    bbs.writeText("C:\\TRQ\\TRASH.LST", "2:5020/2\n");
    bbs.fileBase(kBase);
    // The record gives the caller 4096 + 100 = 4196 bytes for today. With the 3000 of A.ZIP that
    // makes 7196 bytes, the 7 KB in the expected text, which is above MAXKB=6. The header carries
    // today's date because the limit is one of the day.
    if (row.todayFourKilobytes) {
      const test::Day day = test::today();
      test::writeFile(bbs.dailyTotalsPath(), test::dailyHeader(day.day, day.month, day.year, 1) +
                                                 test::dailyRecord(2, 5020, 2, 0, 1, 4096 + 100));
    }
    const Findings findings = explain(bbs, row.requests, row.secure);
    // A file kept from the caller is a warning and never an error in these rows; errors are for
    // what ends trq2, as the next test shows.
    EXPECT_FALSE(findings.anyError()) << all(findings);
    const Finding* f = decisionOf(findings, row);
    // Stops before the null pointer would be read below. It leaves the whole test, so rows after a
    // failing one are not run.
    ASSERT_NE(f, nullptr) << all(findings);
    EXPECT_EQ(f->verdict, row.decision == "sent" ? Verdict::Ok : Verdict::Warning);
  }
}

TEST(Explain, WhatTrq2EndsOnIsAnErrorAndTheRequestsAreStillShown) {
  Bbs bbs;
  bbs.configure("");
  bbs.fileBase(kBase);
  // The zero result proves that the index was there and is now gone, so the error expected below
  // comes from this removal and not from a wrong path.
  ASSERT_EQ(std::remove(bbs.host("C:\\TS\\FILESIDX.TS").c_str()), 0);
  // A request line of control characters and a very long one.
  const Findings findings =
      explain(bbs, {"A.ZIP", std::string("\x01\x1b[2J\x7f", 6), std::string(5000, 'X')});
  // The missing index is an error of the session, yet the findings for requests 2 and 3 must still
  // appear beside it.
  EXPECT_TRUE(findings.anyError());
  EXPECT_NE(findingWith(findings, Verdict::Error, "session",
                        "trq2 ends with exit code 2: *** Error: Tessaran indexfile "
                        "C:\\TS\\FILESIDX.TS not found ***"),
            nullptr)
      << all(findings);
  // The length 6 given above covers exactly the bytes of this request. The finding's text holds
  // them unchanged, so the search uses the raw control characters.
  EXPECT_NE(findingWith(findings, Verdict::Ok, "request 2", "\"\x01\x1b[2J\x7f\": the name"),
            nullptr);
  // The long line is read as trq2 reads it, in pieces; each is shown cut.
  EXPECT_NE(findingWith(findings, Verdict::Ok, "request 3", "\"" + std::string(60, 'X') + "...\""),
            nullptr)
      << all(findings);
  EXPECT_NE(all(findings).find("request 3"), std::string::npos);
}

// Both areas hold a CD.ZIP, and SENDDUPENAME=Y lets both be sent, so two copies want the same name
// in C:\LOCAL. The first keeps CD.ZIP and the second has to move on to a numbered extension.
TEST(Explain, ALocalCopyIsNamedNotMade) {
  Bbs bbs;
  bbs.configure("COPYLOCAL=C:\\LOCAL\nSENDDUPENAME=Y\n");
  bbs.fileBase("bbs C:\\TS\n" + test::area(1, "copylocal\nfile CD.ZIP size=20\n") +
               test::area(2, "copylocal\nfile CD.ZIP size=30\n") +
               "mkdir C:\\LOCAL\nput C:\\LOCAL\\CD.ZI1\n");
  // Taken after the system is fully built and compared right after the explanation, so a file that
  // the explanation made, such as one of the copies, would show as a difference.
  const auto before = test::treeSnapshot(bbs.dir().path());
  const Findings findings = explain(bbs, {"CD.ZIP"});
  EXPECT_EQ(test::treeSnapshot(bbs.dir().path()), before);
  const std::string text = all(findings);
  // The second copy's rule name CD.ZI1 is taken on disk: it would get CD.ZI2.
  EXPECT_NE(text.find("sent as the local copy C:\\LOCAL\\CD.ZIP"), std::string::npos) << text;
  // The text gives both names: CD.ZI2, which the copy would really get, and CD.ZI1, which the
  // naming rule gives before the disk is looked at.
  EXPECT_NE(text.find("sent as the local copy C:\\LOCAL\\CD.ZI2 (" + bbs.host("C:\\LOCAL\\CD.ZI2") +
                      ") (by the naming rule CD.ZI1; not made by this check)"),
            std::string::npos)
      << text;
  // The response list holds the host path, not the C: path. A local copy is listed with '-', while
  // a file sent from its own area is listed with '+', as checked below.
  EXPECT_NE(text.find("response list  -" + bbs.host("C:\\LOCAL\\CD.ZI2")), std::string::npos)
      << text;

  // Without the directory no copy could be made: the files go from their areas.
  std::filesystem::remove_all(bbs.host("C:\\LOCAL"));
  // The same request on the same system, now without C:\LOCAL. The second file must be listed
  // under its path in area 2, and the words "local copy" must appear nowhere in the report.
  const std::string without = all(explain(bbs, {"CD.ZIP"}));
  EXPECT_EQ(without.find("local copy"), std::string::npos) << without;
  EXPECT_NE(without.find("response list  +" + bbs.host("C:\\A2\\CD.ZIP")), std::string::npos)
      << without;
}

TEST(Explain, ALogThatCannotBeWrittenGetsNoLines) {
  Bbs bbs;
  bbs.configure("");
  bbs.fileBase(kBase);
  // A directory cannot be opened for writing by any user, so this also works when the tests run as
  // root, where taking away permissions would not.
  test::makeDirs(bbs.host("C:\\TRQ\\TRQ.LOG"));  // a directory where the log would be
  const Findings findings = explain(bbs, {"A.ZIP"});
  EXPECT_NE(findingWith(findings, Verdict::Warning, "log",
                        "cannot be written: trq2 prints \"WARNING: can't write to logfile "
                        "C:\\TRQ\\TRQ.LOG\" and logs nothing"),
            nullptr)
      << all(findings);
  // An empty fragment is found in every text, so null here means that there is no OK finding at
  // all with the topic "log".
  EXPECT_EQ(findingWith(findings, Verdict::Ok, "log", ""), nullptr) << all(findings);
}

}  // namespace
}  // namespace trq::check
