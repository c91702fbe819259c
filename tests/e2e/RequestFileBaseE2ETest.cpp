// Requests served from the file base by the built program: the duplicate
// rules, the area levels of each caller class, update requests and names
// that find no file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RequestSupport.h"

namespace trq::test {
namespace {

// What a run should leave: the response list's lines and the log block
// after its two header lines.
struct Served {
  // Each line starts with a sign: "-" for a copy in the COPYLOCAL directory, "+" for a file sent
  // from where it lies. The paths have forward slashes, although configuration and requests use
  // backslashes.
  std::vector<std::string> response;
  std::vector<std::string> log;
};

// Compares whole vectors, so a wrong order or one line too many fails as well. Element 0 of the
// outcome's log is the session line, which the expected log leaves out. The assertion on the log
// returns from this helper only, so a caller's loop goes on with its next case.
void expectServed(const Outcome& o, const Served& expected, const std::string& what) {
  EXPECT_EQ(o.exitCode, 0) << what << "\n" << o.console;
  EXPECT_TRUE(o.responseExists) << what;
  EXPECT_EQ(o.response, expected.response) << what;
  // An empty log must stop here: begin() + 1 below would step past the end.
  ASSERT_FALSE(o.log.empty()) << what;
  EXPECT_EQ(std::vector<std::string>(o.log.begin() + 1, o.log.end()), expected.log) << what;
}

// Each row is a whole run of its own: configuration keys, file base, request list and what must be
// served. The rows vary whether a name, or a name with its size, already held by an earlier match
// keeps a later file out.
TEST(RequestFileBase, DuplicateRules) {
  struct Case {
    const char* what;
    std::string config;
    std::string fileBase;
    std::string requests;
    Served served;
  };
  // The sizes differ on purpose. SENDDUPENAME=Y tells files of one name apart by size, and the
  // byte count in the log shows which of the two was sent.
  const std::string twoAreas =
      area(1, "file FILE.ZIP size=100\n") + area(2, "file FILE.ZIP size=200\n");
  // How copies are numbered: the second FILE.ZIP becomes FILE.ZI1, the last character of the
  // extension giving way to a digit. With a FILE.ZIP already lying in C:\LOCAL the two copies
  // become FILE.ZI1 and FILE.ZI2. For A.001 the digit 1 would give the name already taken, so the
  // copies are A.001, A.002 and A.003. The log shows the new name with the size of the original.
  const std::vector<Case> cases = {
      {"SENDDUPENAME=N: the file met first in the index",
       "",
       twoAreas,
       "FILE.ZIP\n",
       {{"+C:/A1/FILE.ZIP"}, {"Sent: FILE.ZIP (100 bytes)"}}},
      {"SENDDUPENAME=N: a second request for the name finds nothing",
       "",
       twoAreas,
       "FILE.ZIP\nFILE.*\n",
       {{"+C:/A1/FILE.ZIP"}, {"Sent: FILE.ZIP (100 bytes)", "Not found: FILE.*"}}},
      {"SENDDUPENAME=Y: sizes differ, both are sent",
       "SENDDUPENAME=Y\n",
       twoAreas,
       "FILE.ZIP\n",
       {{"+C:/A1/FILE.ZIP", "+C:/A2/FILE.ZIP"},
        {"Sent: FILE.ZIP (100 bytes)", "Sent: FILE.ZIP (200 bytes)"}}},
      {"SENDDUPENAME=Y: the same name and size is sent once",
       "SENDDUPENAME=Y\n",
       area(1, "file FILE.ZIP size=100\n") + area(2, "file FILE.ZIP size=100\n") +
           area(3, "file FILE.ZIP size=300\n"),
       "FILE.ZIP\n",
       {{"+C:/A1/FILE.ZIP", "+C:/A3/FILE.ZIP"},
        {"Sent: FILE.ZIP (100 bytes)", "Sent: FILE.ZIP (300 bytes)"}}},
      {"SENDDUPENAME=Y: a second request does not repeat a match",
       "SENDDUPENAME=Y\n",
       area(1, "file FILE.ZIP size=100\n"),
       "FILE.ZIP\nFILE.*\n",
       {{"+C:/A1/FILE.ZIP"}, {"Sent: FILE.ZIP (100 bytes)", "Not found: FILE.*"}}},
      {"SENDDUPENAME=Y: local copies are numbered",
       "SENDDUPENAME=Y\nCOPYLOCAL=C:\\LOCAL\n",
       area(1, "copylocal\nfile FILE.ZIP size=100\n") +
           area(2, "copylocal\nfile FILE.ZIP size=200\n") + "mkdir C:\\LOCAL\n",
       "FILE.ZIP\n",
       {{"-C:/LOCAL/FILE.ZIP", "-C:/LOCAL/FILE.ZI1"},
        {"Sent: FILE.ZIP (100 bytes)", "Sent: FILE.ZI1 (200 bytes)"}}},
      {"SENDDUPENAME=Y: a file of the name left in the local directory changes nothing",
       "SENDDUPENAME=Y\nCOPYLOCAL=C:\\LOCAL\n",
       area(1, "copylocal\nfile FILE.ZIP size=100\n") +
           area(2, "copylocal\nfile FILE.ZIP size=200\n") + "put C:\\LOCAL\\FILE.ZIP size=7\n",
       "FILE.ZIP\n",
       {{"-C:/LOCAL/FILE.ZI1", "-C:/LOCAL/FILE.ZI2"},
        {"Sent: FILE.ZI1 (100 bytes)", "Sent: FILE.ZI2 (200 bytes)"}}},
      {"SENDDUPENAME=Y: copies whose numbered names collide are all sent",
       "SENDDUPENAME=Y\nCOPYLOCAL=C:\\LOCAL\n",
       area(1, "copylocal\nfile A.001 size=100\n") + area(2, "copylocal\nfile A.001 size=200\n") +
           area(3, "copylocal\nfile A.001 size=300\n") + "mkdir C:\\LOCAL\n",
       "A.001\n",
       {{"-C:/LOCAL/A.001", "-C:/LOCAL/A.002", "-C:/LOCAL/A.003"},
        {"Sent: A.001 (100 bytes)", "Sent: A.002 (200 bytes)", "Sent: A.003 (300 bytes)"}}},
      {"CHECKEXTENSION=N: the first file of the base name, whatever its extension",
       "",
       area(1, "file FILE.ARJ size=10\n") + area(2, "file FILE.ZIP size=20\n"),
       "FILE.ZIP\n",
       {{"+C:/A1/FILE.ARJ"}, {"Sent: FILE.ARJ (10 bytes)"}}},
      {"CHECKEXTENSION=Y: only the extension asked for",
       "CHECKEXTENSION=Y\n",
       area(1, "file FILE.ARJ size=10\n") + area(2, "file FILE.ZIP size=20\n"),
       "FILE.ZIP\n",
       {{"+C:/A2/FILE.ZIP"}, {"Sent: FILE.ZIP (20 bytes)"}}},
      {"CHECKEXTENSION=Y: other extensions do not count as duplicates",
       "CHECKEXTENSION=Y\n",
       area(1, "file FILE.ARJ size=10\n") + area(2, "file FILE.ZIP size=20\n"),
       "file.*\n",
       {{"+C:/A1/FILE.ARJ", "+C:/A2/FILE.ZIP"},
        {"Sent: FILE.ARJ (10 bytes)", "Sent: FILE.ZIP (20 bytes)"}}},
      {"CHECKEXTENSION=N: numbered extensions stay significant",
       "",
       area(1, "file WEEKLY.A44 size=44\nfile WEEKLY.A45 size=45\n"),
       "weekly.a45\n",
       {{"+C:/A1/WEEKLY.A45"}, {"Sent: WEEKLY.A45 (45 bytes)"}}},
      {"SENDDUPENAME=N: a magic match holds the name",
       "MAGIC=C:\\TRQ\\MAGIC.LST\n",
       area(1, "file FILE.ZIP size=100\n") + "put C:\\MAGIC\\FILE.ZIP size=50\n",
       "LATEST\nFILE.ZIP\n",
       {{"+C:/MAGIC/FILE.ZIP"}, {"Sent: FILE.ZIP (50 bytes)", "Not found: FILE.ZIP"}}},
      {"SENDDUPENAME=Y: a magic match of another size does not",
       "MAGIC=C:\\TRQ\\MAGIC.LST\nSENDDUPENAME=Y\n",
       area(1, "file FILE.ZIP size=100\n") + "put C:\\MAGIC\\FILE.ZIP size=50\n",
       "LATEST\nFILE.ZIP\n",
       {{"+C:/MAGIC/FILE.ZIP", "+C:/A1/FILE.ZIP"},
        {"Sent: FILE.ZIP (50 bytes)", "Sent: FILE.ZIP (100 bytes)"}}},
      {"a file missing on disk holds no name",
       "",
       area(1, "file FILE.ZIP disk=no\n") + area(2, "file FILE.ZIP size=200\n"),
       "FILE.ZIP\n",
       {{"+C:/A2/FILE.ZIP"}, {"Sent: FILE.ZIP (200 bytes)"}}},
  };
  for (const Case& c : cases) {
    // A new BBS for each row: copies left in C:\LOCAL by one row would change the numbers given in
    // the next.
    Bbs bbs;
    bbs.configure(c.config);
    // Written for every row, but just the two rows with a MAGIC key ask for LATEST. Its file lies
    // in C:\MAGIC, outside the areas, so the path in the response tells a magic match from one in
    // the file base.
    bbs.writeText("C:\\TRQ\\MAGIC.LST", "LATEST C:\\MAGIC\\FILE.ZIP\n");
    bbs.fileBase(c.fileBase);
    expectServed(bbs.run(c.requests), c.served, c.what);
  }
}

// The names alone could be right with the contents swapped, so this test compares each copy with
// the original it must come from. The sizes of 3000 and 5000 bytes make a mix-up visible.
TEST(RequestFileBase, LocalCopiesHoldTheOriginalsBytes) {
  Bbs bbs;
  bbs.configure("SENDDUPENAME=Y\nCOPYLOCAL=C:\\LOCAL\n");
  bbs.fileBase(area(1, "copylocal\nfile FILE.ZIP size=3000\n") +
               area(2, "copylocal\nfile FILE.ZIP size=5000\n") +
               area(3, "file OTHER.ZIP size=10\n") + "mkdir C:\\LOCAL\n");
  Outcome o = bbs.run("FILE.ZIP\nOTHER.ZIP\n");
  // An assertion, because the checks below open the copies by exactly these names.
  ASSERT_EQ(o.response, (std::vector<std::string>{"-C:/LOCAL/FILE.ZIP", "-C:/LOCAL/FILE.ZI1",
                                                  "+C:/A3/OTHER.ZIP"}));
  EXPECT_EQ(readFile(bbs.host("C:\\LOCAL\\FILE.ZIP")), readFile(bbs.host("C:\\A1\\FILE.ZIP")));
  EXPECT_EQ(readFile(bbs.host("C:\\LOCAL\\FILE.ZI1")), readFile(bbs.host("C:\\A2\\FILE.ZIP")));
  // Two empty files would be equal too; the size shows that the bytes were really copied.
  EXPECT_EQ(readFile(bbs.host("C:\\LOCAL\\FILE.ZI1")).size(), 5000u);
  // Only flagged areas are copied, and the originals stay.
  EXPECT_FALSE(fileExists(bbs.host("C:\\LOCAL\\OTHER.ZIP")));
  EXPECT_TRUE(fileExists(bbs.host("C:\\A1\\FILE.ZIP")));
}

// Every row asks for *.*, and each area holds one file, so the files served show which areas were
// open to the caller.
TEST(RequestFileBase, LevelsPerClass) {
  // Levels 0, 10, 11, 50 and 51 in areas 1 to 5, and a free area 6 of
  // level 10; every file has 100 bytes.
  const std::string fileBase =
      area(1, "level 0\nfile L0.ZIP size=100\n") + area(2, "level 10\nfile L10.ZIP size=100\n") +
      area(3, "level 11\nfile L11.ZIP size=100\n") + area(4, "level 50\nfile L50.ZIP size=100\n") +
      area(5, "level 51\nfile L51.ZIP size=100\n") +
      area(6, "level 10\nfree\nfile FREE.ZIP size=100\n");
  // Gives the directory for the expected path of a file. Lookups go through at(), which throws for
  // a name not listed here instead of yielding an empty directory.
  const std::map<std::string, std::string> areaOf = {{"L0.ZIP", "A1"},  {"L10.ZIP", "A2"},
                                                     {"L11.ZIP", "A3"}, {"L50.ZIP", "A4"},
                                                     {"L51.ZIP", "A5"}, {"FREE.ZIP", "A6"}};
  // The keys common to all rows. A row's own keys are appended, and the later line counts:
  // MAXLEVEL=10 followed by MAXLEVEL=0 must leave L0.ZIP alone. That row also shows that being
  // free does not lift an area's level, as FREE.ZIP of level 10 is not sent.
  const std::string limits =
      "MAXLEVEL=10\nMAXLEVEL_SECURE=50\nFREEFILES=Y\nTRASHCAN=C:\\TRQ\\TRASHCAN.LST\n";
  const Caller unsecure{"Bob_Q_Caller", "2:5020/2", false};
  const Caller secure{"Bob_Q_Caller", "2:5020/2", true};
  // The address is not in the list this test writes; the name matches, with its underscore read as
  // a space.
  const Caller listed{"Evil_Sysop", "2:5020/9", true};  // named in the TRASHCAN list
  struct Case {
    const char* what;
    std::string config;
    Caller caller;
    // In index order, which is the order of the response list and of the Sent lines.
    std::vector<std::string> sent;
    // Files within the caller's level that are refused all the same. Files above the level belong
    // in neither list, since they leave no line in the log: for the listed caller L0.ZIP and
    // L10.ZIP stand here, while L11.ZIP, L50.ZIP and L51.ZIP are not mentioned at all.
    std::vector<std::string> overLimit;
  };
  // The value -1 differs from other negative levels. For MAXLEVEL_SECURE it means that MAXLEVEL
  // applies, and for MAXLEVEL it means no limit, so both at -1 open level 51 too. MAXLEVEL=-5 is
  // taken as a level, below even level 0.
  const std::vector<Case> cases = {
      {"Unsecure: up to MAXLEVEL, equal included",
       "",
       unsecure,
       {"L0.ZIP", "L10.ZIP", "FREE.ZIP"},
       {}},
      {"Secure: up to MAXLEVEL_SECURE",
       "",
       secure,
       {"L0.ZIP", "L10.ZIP", "L11.ZIP", "L50.ZIP", "FREE.ZIP"},
       {}},
      {"Listed, though secure: the level of unprotected sessions, free files only",
       "",
       listed,
       {"FREE.ZIP"},
       {"L0.ZIP", "L10.ZIP"}},
      {"Secure without MAXLEVEL_SECURE: as unprotected",
       "MAXLEVEL_SECURE=-1\n",
       secure,
       {"L0.ZIP", "L10.ZIP", "FREE.ZIP"},
       {}},
      {"MAXLEVEL=0: only areas of level 0", "MAXLEVEL=0\n", unsecure, {"L0.ZIP"}, {}},
      {"a negative level shuts out every area", "MAXLEVEL=-5\n", unsecure, {}, {}},
      {"no level keys: every area",
       "MAXLEVEL=-1\nMAXLEVEL_SECURE=-1\n",
       secure,
       {"L0.ZIP", "L10.ZIP", "L11.ZIP", "L50.ZIP", "L51.ZIP", "FREE.ZIP"},
       {}},
  };
  // One file base serves all rows; only the configuration is written anew before each run. The log
  // is compared whole, so it has to hold the block of the latest run alone.
  Bbs bbs;
  bbs.fileBase(fileBase);
  bbs.writeText("C:\\TRQ\\TRASHCAN.LST", "Evil Sysop\n");
  for (const Case& c : cases) {
    bbs.configure(limits + c.config);
    Outcome o = bbs.run("*.*\n", c.caller);
    EXPECT_EQ(o.exitCode, 0) << c.what;
    std::vector<std::string> response, log;
    // The header names the class of the session, not Listed.
    const bool isListed = c.caller.name == listed.name;
    // An address without a point is logged with point 0: 2:5020/2 becomes 2:5020/2.0.
    log.push_back(std::string(c.caller.secure ? "Secure" : "Unsecure") + " session with " +
                  c.caller.address + ".0 (sysop: " + (isListed ? "Evil Sysop" : "Bob Q Caller") +
                  ")");
    if (isListed) log.push_back("System found in C:\\TRQ\\TRASHCAN.LST");
    for (const std::string& name : c.sent) {
      response.push_back("+C:/" + areaOf.at(name) + "/" + name);
      log.push_back("Sent: " + name + " (100 bytes)");
    }
    for (const std::string& name : c.overLimit)
      log.push_back("Over limit: " + name + " (100 bytes)");
    // A request that matched files over the limit has still found something. The line is due only
    // when both lists are empty, as with MAXLEVEL=-5.
    if (c.sent.empty() && c.overLimit.empty()) log.push_back("Not found: *.*");
    EXPECT_EQ(o.response, response) << c.what;
    EXPECT_EQ(o.log, log) << c.what;
  }
}

// A number after "+" asks for the file only if it is newer than that time. Equal is not newer:
// with the file at t, t - 1 sends it, while t and t + 1 do not.
TEST(RequestFileBase, UpdateRequests) {
  const long t = 1700000000;  // 14 Nov 2023 22:13:20 UTC
  Bbs bbs;
  bbs.fileBase(area(1, "file FILE.ZIP size=20 time=@" + std::to_string(t) + "\n"));
  struct Case {
    std::string request;
    bool sent;
  };
  // The row with two numbers gives t first and t - 1 second. Were the first to count, the file
  // would not be sent. The !secret rows put the password before and after the number, and neither
  // place may hide the number.
  const std::vector<Case> cases = {
      {"FILE.ZIP", true},
      {"FILE.ZIP +" + std::to_string(t - 1), true},
      {"FILE.ZIP +" + std::to_string(t), false},
      {"FILE.ZIP +" + std::to_string(t + 1), false},
      {"FILE.ZIP +" + std::to_string(t) + " +" + std::to_string(t - 1), true},  // the last counts
      {"FILE.ZIP !secret +" + std::to_string(t), false},
      {"FILE.ZIP +" + std::to_string(t - 60) + " !secret", true},
      {"FILE.ZIP +later", true},  // no digits: no update request
      {"FILE.ZIP +-1", false},    // compared as unsigned: later than any file
  };
  for (const Case& c : cases) {
    Outcome o = bbs.run(c.request + "\n");
    EXPECT_EQ(o.exitCode, 0) << c.request;
    EXPECT_EQ(o.response,
              c.sent ? std::vector<std::string>{"+C:/A1/FILE.ZIP"} : std::vector<std::string>{})
        << c.request;
    // Guards log[1] below, and also pins that one request leaves exactly one line after the
    // session line.
    ASSERT_EQ(o.log.size(), 2u) << c.request;
    // The Not found line carries the bare name, without the number or the password of the request.
    EXPECT_EQ(o.log[1], c.sent ? "Sent: FILE.ZIP (20 bytes)" : "Not found: FILE.ZIP") << c.request;
  }
}

TEST(RequestFileBase, NamesThatFindNoFile) {
  Bbs bbs;
  // An index entry without its file, entries whose area is 0 or lies beyond
  // FILECFG.TES (their files lie in area 1's directory, which the record read
  // last names), a file on disk that is not in the index, an area listing
  // that is not there.
  bbs.fileBase(area(1,
                    "file REAL.ZIP size=10 : Real\nfile GHOST.ZIP disk=no\nindex ORPHAN.ZIP 0\n"
                    "index BEYOND.ZIP 9\nfile UNINDEX.ZIP index=no\n"
                    "put C:\\A1\\ORPHAN.ZIP\nput C:\\A1\\BEYOND.ZIP\nfile LAST.ZIP\n") +
               area(2, "nolisting\nfile QUIET.ZIP size=20 : described nowhere\n"));
  // LAST.ZIP is in the index and on disk, so only the missing line end keeps it from being served.
  // The blank line in the middle is a request of its own, with an empty name.
  Outcome o = bbs.run(
      "REAL.ZIP\nGHOST.ZIP\nORPHAN.ZIP\nBEYOND.ZIP\nUNINDEX.ZIP\nNOSUCH.ZIP\n\nQUIET.ZIP\n"
      "LAST.ZIP");  // a last line without its line end is not read
  EXPECT_EQ(o.exitCode, 0) << o.console;
  EXPECT_EQ(o.response, (std::vector<std::string>{"+C:/A1/REAL.ZIP", "+C:/A2/QUIET.ZIP"}));
  // Sent lines come first, then the requests without a match in the order of the list. LAST.ZIP
  // has no line here, which tells a request that was never read from one that found nothing.
  EXPECT_EQ(o.log, (std::vector<std::string>{
                       "Unsecure session with 2:5020/2.0 (sysop: Bob Q Caller)",
                       "Sent: REAL.ZIP (10 bytes)", "Sent: QUIET.ZIP (20 bytes)",
                       "Not found: GHOST.ZIP", "Not found: ORPHAN.ZIP", "Not found: BEYOND.ZIP",
                       "Not found: UNINDEX.ZIP", "Not found: NOSUCH.ZIP", "Not found: "}));
  // A listing that cannot be opened is reported on the console; the file is
  // sent all the same.
  EXPECT_NE(o.console.find("Scanning filebase...\nError: can't open file listing "
                           "C:\\A2\\FILES.BBS for reading\n"),
            std::string::npos)
      << o.console;
  // The request list is deleted once read.
  EXPECT_FALSE(fileExists(bbs.host("C:\\INBOUND\\SESSION.REQ")));
}

TEST(RequestFileBase, FileBaseLargerThanTheMatchTable) {
  Bbs bbs;
  // Three matches in all: LATE takes the first place while the list is read, and *.* fills the
  // other two with F1.ZIP and F2.ZIP.
  bbs.configure("MAXMATCHES=3\nMAGIC=C:\\TRQ\\MAGIC.LST\nUPDATECOUNTERS=Y\n");
  bbs.writeText("C:\\TRQ\\MAGIC.LST", "LATE C:\\A2\\LATE.ZIP\n");
  std::string files;
  // Each file's size equals its number, so a log line identifies its file twice over.
  for (int i = 1; i <= 6; ++i)
    files += "file F" + std::to_string(i) + ".ZIP size=" + std::to_string(i) + "\n";
  // The magic file comes last in the index: it still gains its area.
  bbs.fileBase(area(1, files) + area(2, "file LATE.ZIP size=50 : Late\n"));
  Outcome o = bbs.run("LATE\n*.*\nF6.ZIP\n");
  EXPECT_EQ(o.exitCode, 0) << o.console;
  EXPECT_EQ(o.response,
            (std::vector<std::string>{"+C:/A2/LATE.ZIP", "+C:/A1/F1.ZIP", "+C:/A1/F2.ZIP"}));
  // F3.ZIP to F5.ZIP drop out without a line, because *.* did find files. F6.ZIP was asked for by
  // name and got no place in the table, so it is logged as not found.
  EXPECT_EQ(o.log,
            (std::vector<std::string>{"Unsecure session with 2:5020/2.0 (sysop: Bob Q Caller)",
                                      "Sent: LATE.ZIP (50 bytes)", "Sent: F1.ZIP (1 bytes)",
                                      "Sent: F2.ZIP (2 bytes)", "Not found: F6.ZIP"}));
  // The record of LATE.ZIP follows those of F3.ZIP to F6.ZIP, which no longer fit. A full table
  // must therefore not end the reading of the index, or LATE.ZIP would miss its entry here.
  EXPECT_EQ(o.downloads, (std::vector<std::string>{"00002 C:\\A2\\LATE.ZIP", "00001 C:\\A1\\F1.ZIP",
                                                   "00001 C:\\A1\\F2.ZIP"}));
}

// Tables of one entry each: the request table takes the first line only, the
// match table the first file found, the magic table the first name.
TEST(RequestFileBase, TablesOfOneEntry) {
  struct Case {
    // Also serves as the label of the row in failure messages.
    const char* config;
    Served served;
  };
  // With MAXFREQS=1 the lines after the first leave no trace, not even a Not found. With
  // MAXMAGICS=1 the name OTHER is no longer magic: it is looked up as an ordinary file name and
  // not found, although C:\NEWS\OTHER.TXT exists.
  const std::vector<Case> cases = {
      {"MAXFREQS=1\n", {{"+C:/A1/GOOD.ZIP"}, {"Sent: GOOD.ZIP (10 bytes)"}}},
      // The magic match made while the list is read fills the table: the
      // file base adds nothing.
      {"MAXMATCHES=1\n",
       {{"+C:/NEWS/NEWS.TXT"},
        {"Sent: NEWS.TXT (7 bytes)", "Not found: GOOD.ZIP", "Not found: MORE.ZIP"}}},
      {"MAXMAGICS=1\n",
       {{"+C:/NEWS/NEWS.TXT", "+C:/A1/GOOD.ZIP", "+C:/A1/MORE.ZIP"},
        {"Sent: NEWS.TXT (7 bytes)", "Sent: GOOD.ZIP (10 bytes)", "Sent: MORE.ZIP (20 bytes)",
         "Not found: OTHER"}}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.configure(std::string("MAGIC=C:\\TRQ\\MAGIC.LST\n") + c.config);
    bbs.writeText("C:\\TRQ\\MAGIC.LST", "NEWS C:\\NEWS\\NEWS.TXT\nOTHER C:\\NEWS\\OTHER.TXT\n");
    bbs.fileBase(area(1, "file GOOD.ZIP size=10\nfile MORE.ZIP size=20\n") +
                 "put C:\\NEWS\\NEWS.TXT size=7\nput C:\\NEWS\\OTHER.TXT size=8\n");
    // rfind with position 0 tests for a prefix. Only the MAXMAGICS row needs a second magic name.
    // In the other lists NEWS stands last, so that with MAXMATCHES=1 it is seen to take the only
    // place ahead of GOOD.ZIP, which was asked for first.
    const std::string requests = std::string(c.config).rfind("MAXMAGICS", 0) == 0
                                     ? "NEWS\nOTHER\nGOOD.ZIP\nMORE.ZIP\n"
                                     : "GOOD.ZIP\nMORE.ZIP\nNEWS\n";
    expectServed(bbs.run(requests), c.served, c.config);
  }
}

// Damaged files of the BBS and of the program never stop a run: what can
// be read whole is used, the rest is passed over.
TEST(RequestFileBase, DamagedFilesNeverStopARun) {
  std::string garbage;
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The arithmetic
  // is unsigned because it overflows at each step, and unsigned overflow wraps by definition.
  unsigned seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes the byte from bit 16 up: the low bits of such a generator repeat after very few steps.
    garbage += char(seed >> 16);
  }
  struct Case {
    const char* what;
    std::string file;    // the file to damage
    std::string append;  // bytes put behind its content
    bool replace;        // the bytes replace the content
    std::vector<std::string> response;
  };
  // A damaged tail costs nothing of what stands before it, so GOOD.ZIP is still served. Garbage in
  // place of the index or the area configuration leaves no file to serve, yet the run must end
  // with exit code 0.
  const std::vector<Case> cases = {
      {"index ending in part of a record",
       "C:\\TS\\FILESIDX.TS",
       "GOOD2.ZI",
       false,
       {"+C:/A1/GOOD.ZIP"}},
      {"index of garbage", "C:\\TS\\FILESIDX.TS", garbage, true, {}},
      {"area configuration ending in part of a record",
       "C:\\TS\\FILECFG.TES",
       std::string(100, 'x'),
       false,
       {"+C:/A1/GOOD.ZIP"}},
      {"area configuration of garbage", "C:\\TS\\FILECFG.TES", garbage, true, {}},
      {"daily totals of garbage", "C:\\TRQ\\TRQTODAY.DAT", garbage, true, {"+C:/A1/GOOD.ZIP"}},
      {"listing with a 100 kB line and binary bytes",
       "C:\\A1\\FILES.BBS",
       "GOOD.ZIP " + std::string(100000, 'd') + "\r\n" + garbage,
       true,
       {"+C:/A1/GOOD.ZIP"}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    // AVOIDMULTI=Y makes the run read the daily totals; without it the row with damaged totals
    // would test nothing.
    bbs.configure("AVOIDMULTI=Y\nMAXFILES=10\n");
    bbs.fileBase(area(1, "file GOOD.ZIP size=10 : Good\n") +
                 "index THIRTEENCHARS 1\n");  // a name without its NUL
    const std::string path = bbs.host(c.file);
    // The damage comes after fileBase, which would otherwise write sound files over it. The file
    // is written whole in both cases: its old content plus the tail, or the garbage alone.
    writeFile(path, (c.replace ? "" : readFile(path)) + c.append);
    // The second request is the overlong name cut to 12 characters, and *.* goes over every index
    // entry, damaged ones included. GOOD.ZIP matches twice but may appear only once.
    Outcome o = bbs.run("GOOD.ZIP\nTHIRTEENCHAR\n*.*\n");
    // The console text is cut to 2000 characters, as garbage input can make it very long.
    EXPECT_EQ(o.exitCode, 0) << c.what << "\n" << o.console.substr(0, 2000);
    EXPECT_EQ(o.response, c.response) << c.what;
    // The content of the log is left open; it only has to exist. Unlike in expectServed, a failure
    // here ends the whole test, and the rows after it do not run.
    ASSERT_FALSE(o.log.empty()) << c.what;
  }
}

}  // namespace
}  // namespace trq::test
