// The setup check as a whole: a sound system gives only OK lines; each fault
// of a table of setups gives the line that names it, verdict first, and the
// check goes on past it.
#include "check/SetupCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CheckSystem.h"

namespace trq::check {
namespace {

// The ground for the table below: since the untouched system gives neither a warning nor an error,
// what a row finds comes from the row's own change.
TEST(SetupCheck, ASoundSystemIsAllOk) {
  CheckSystem system;
  const Findings findings = system.check();
  EXPECT_EQ(findings.count(Verdict::Warning) + findings.count(Verdict::Error), 0)
      << notOk(findings);
  // Every key is shown with the value in force; those not set as defaults.
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "setting", "SYSOPNAME=Alice Sysop"));
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "setting", "MAXFILES=0 (default)"));
  const Finding* tspath =
      findingWith(findings, Verdict::Ok, "setting", "TSPATH=C:\\TS\\ (from TESSARAN)");
  // Fatal, because members is read through the pointer next.
  ASSERT_TRUE(tspath);
  using Members = std::vector<std::pair<std::string, std::string>>;
  // The text is for the reader; members holds the same facts in parts. The last part, from, names
  // the source of the value: a variable here, TRQ.CFG for a key set in the file.
  EXPECT_EQ(tspath->members,
            (Members{{"key", "TSPATH="}, {"value", "C:\\TS\\"}, {"from", "TESSARAN"}}));
  EXPECT_EQ(findingWith(findings, Verdict::Ok, "setting", "SRIF=Y")->members.back(),
            (std::pair<std::string, std::string>{"from", "TRQ.CFG"}));
  // Paths are shown as trq2 writes them and as this host finds them.
  const Finding* index = findingWith(findings, Verdict::Ok, "FILESIDX.TS", "3 entries");
  ASSERT_TRUE(index);
  // Two names for one file: path has the drive letter form, hostPath is where system.c() puts it,
  // and the text gives the second in brackets after the first.
  EXPECT_EQ(index->path, "C:\\TS\\FILESIDX.TS");
  EXPECT_EQ(index->hostPath, system.c("TS/FILESIDX.TS"));
  EXPECT_NE(index->text.find("C:\\TS\\FILESIDX.TS (" + system.c("TS/FILESIDX.TS") + ")"),
            std::string::npos);
}

struct SetupCase {
  const char* what;
  // Runs before check() and may alter files on disk, the variables or the input; the reference is
  // therefore not const.
  std::function<void(CheckSystem&)> change;
  Verdict verdict;
  const char* topic;
  const char* text;  // a part of the line that must be reported
};

TEST(SetupCheck, EachFaultIsReportedByItsLine) {
  // Some rows belong together. KEEPCHAR=* is ignored by binkd, so the files are not sent;
  // KEEPCHAR=- is obeyed, and the files are erased after sending. SRIF=N and a TRQ.CFG without a
  // SRIF= line give the same error, because N is what holds when the key is not set. The text is
  // compared as it stands, so a new wording in the check needs the same change here.
  const std::vector<SetupCase> cases = {
      {.what = "an area's drive is not mapped",
       .change = [](CheckSystem& s) { s.variables.erase("TRQ_DRIVE_D"); },
       .verdict = Verdict::Error,
       .topic = "area 2",
       .text = "D:\\GAMES (drive D: is not mapped: TRQ_DRIVE_D is not set): none of its 1 file "
               "can be sent"},
      {.what = "a listing is missing",
       .change = [](CheckSystem& s) { std::remove(s.c("FILES/FILES.BBS").c_str()); },
       .verdict = Verdict::Warning,
       .topic = "area 1",
       .text = "the listing C:\\FILES\\FILES.BBS"},
      {.what = "PREPENDPLUS=N",
       .change = [](CheckSystem& s) { s.configure("PREPENDPLUS=N\n"); },
       .verdict = Verdict::Error,
       .topic = "binkd",
       .text = "PREPENDPLUS=N: the files of the file base stand in the response list without a "
               "prefix"},
      {.what = "a KEEPCHAR binkd ignores",
       .change = [](CheckSystem& s) { s.configure("KEEPCHAR=*\n"); },
       .verdict = Verdict::Error,
       .topic = "binkd",
       .text = "KEEPCHAR=*: binkd sends only lines that begin with +, - or ="},
      {.what = "a KEEPCHAR that makes binkd erase the files",
       .change = [](CheckSystem& s) { s.configure("KEEPCHAR=-\n"); },
       .verdict = Verdict::Error,
       .topic = "binkd",
       .text = "binkd erases every file it sends from the file base"},
      {.what = "an ERASECHAR binkd ignores",
       .change = [](CheckSystem& s) { s.configure("ERASECHAR=x\n"); },
       .verdict = Verdict::Error,
       .topic = "binkd",
       .text = "ERASECHAR=x"},
      {.what = "SRIF=N",
       .change = [](CheckSystem& s) { s.configure("SRIF=N\n"); },
       .verdict = Verdict::Error,
       .topic = "binkd",
       .text =
           "SRIF=N: trq2 wants 5 arguments, but binkd's usual exec line \"trq2 *S\" gives it one "
           "argument: every run prints trq2's usage and ends with exit code 1, and binkd "
           "sends nothing"},
      {.what = "no SRIF= line",
       .change = [](CheckSystem& s) { test::writeFile(s.c("TRQ/TRQ.CFG"), "ADDRESS=2:5020/1\n"); },
       .verdict = Verdict::Error,
       .topic = "binkd",
       .text = "SRIF=N: trq2 wants 5 arguments, but"},
      {.what = "the mailer's exec line gives more than the SRIF file",
       .change = [](CheckSystem& s) { s.input.argumentCount = 2; },
       .verdict = Verdict::Error,
       .topic = "binkd",
       .text = "SRIF=Y: trq2 wants one argument, the SRIF file, but the test's exec line gives "
               "it 2 arguments"},
      {.what = "a KEEPCHAR that binkd ignores, in a whole sentence",
       .change = [](CheckSystem& s) { s.configure("KEEPCHAR=x\n"); },
       .verdict = Verdict::Error,
       .topic = "binkd",
       .text = "KEEPCHAR=x: binkd sends only lines that begin with +, - or =, so it sends none of "
               "the files of the file base"},
      {.what = "an unknown key",
       .change = [](CheckSystem& s) { s.configure("MAXFILE=3\n"); },
       .verdict = Verdict::Warning,
       .topic = "TRQ.CFG",
       .text = "trq2 prints \"Warning: ignoring unknown keyword in TRQ.CFG: MAXFILE=3\""},
      {.what = "a value that ends in spaces",
       .change = [](CheckSystem& s) { s.configure("LOGFILE=C:\\TRQ\\TRQ.LOG  \n"); },
       .verdict = Verdict::Warning,
       .topic = "setting",
       .text = "LOGFILE= ends in spaces, which are part of the value: \"C:\\TRQ\\TRQ.LOG  \""},
      {.what = "a relative path",
       .change = [](CheckSystem& s) { s.configure("LOGFILE=trq.log\n"); },
       .verdict = Verdict::Warning,
       .topic = "setting",
       .text = "LOGFILE=trq.log is relative: trq2 takes it from the mailer's working directory, "
               "which this check does not know; it is judged from the check's own"},
      {.what = "a relative path, from the mailer's directory",
       .change =
           [](CheckSystem& s) {
             // The same setting as in the row above, now with a known mailer's directory: trq.log
             // becomes TRQ/trq.log under drive C, and a log that is not there yet is no fault
             // where it can be created.
             s.configure("LOGFILE=trq.log\n");
             s.input.mailerDirectory = s.c("TRQ");
           },
       .verdict = Verdict::Ok,
       .topic = "LOGFILE=",
       .text = "/c/TRQ/trq.log): not there yet; trq2 creates it"},
      {.what = "a relative TEMP that is not there from the check's directory",
       .change = [](CheckSystem& s) { s.variables["TEMP"] = "no-such-temp"; },
       .verdict = Verdict::Warning,
       .topic = "TEMP",
       .text = "/no-such-temp) does not exist: no report packet can be written there (trq2 prints "
               "\"Warning: report packet no-such-temp\\"},
      {.what = "a relative TEMP that is not there from the mailer's directory",
       .change =
           [](CheckSystem& s) {
             // The same value as in the row above. There the path is judged from the check's own
             // directory for want of a better one, so a missing TEMP is a Warning; here the
             // mailer's directory is given, and the verdict is Error.
             s.variables["TEMP"] = "no-such-temp";
             // The empty name gives the root of drive C, hence /c/no-such-temp in the text.
             s.input.mailerDirectory = s.c("");
           },
       .verdict = Verdict::Error,
       .topic = "TEMP",
       .text = "/c/no-such-temp) does not exist: no report packet can be written there"},
      {.what = "the last line has no line feed",
       .change = [](CheckSystem& s) { s.configure("AVOIDMULTI=Y"); },
       .verdict = Verdict::Warning,
       .topic = "TRQ.CFG",
       .text = "the last line has no line feed, and trq2 does not read it: AVOIDMULTI=Y"},
      {.what = "no TRQ.CFG",
       .change = [](CheckSystem& s) { std::remove(s.c("TRQ/TRQ.CFG").c_str()); },
       .verdict = Verdict::Error,
       .topic = "TRQ.CFG",
       .text = "not found\" and runs on the defaults"},
      {.what = "the index is missing",
       .change = [](CheckSystem& s) { std::remove(s.c("TS/FILESIDX.TS").c_str()); },
       .verdict = Verdict::Error,
       .topic = "FILESIDX.TS",
       .text = "trq2 ends with exit code 2: *** Error: Tessaran indexfile C:\\TS\\FILESIDX.TS not "
               "found ***"},
      {.what = "the area configuration is missing",
       .change = [](CheckSystem& s) { std::remove(s.c("TS/FILECFG.TES").c_str()); },
       .verdict = Verdict::Error,
       .topic = "FILECFG.TES",
       .text =
           "*** Error: Tessaran file area configuration file C:\\TS\\FILECFG.TES not found ***"},
      {.what = "an indexed file is not on disk",
       .change = [](CheckSystem& s) { std::remove(s.c("FILES/B.ZIP").c_str()); },
       .verdict = Verdict::Warning,
       .topic = "FILESIDX.TS",
       .text = "B.ZIP (area 1) is not on disk: C:\\FILES\\B.ZIP"},
      {.what = "a magic pattern that finds nothing",
       .change =
           [](CheckSystem& s) {
             // Replaces the whole list by one entry. A pattern that matches no file now is a
             // Warning, since files may still come; a list that cannot be read, as in the next
             // row, is an Error.
             test::writeFile(s.c("TRQ/MAGIC.LST"), "NEWS C:\\MAGIC\\OLD*.TXT\n");
           },
       .verdict = Verdict::Warning,
       .topic = "magic",
       .text = "NEWS: C:\\MAGIC\\OLD*.TXT finds no file now in C:\\MAGIC\\"},
      {.what = "the magic list cannot be read",
       .change = [](CheckSystem& s) { s.configure("MAGIC=C:\\TRQ\\NONE.LST\n"); },
       .verdict = Verdict::Error,
       .topic = "magic",
       .text = "trq2 prints \"Error: magic file list C:\\TRQ\\NONE.LST not found\""},
      {.what = "TEMP names no directory",
       .change = [](CheckSystem& s) { s.variables["TEMP"] = "C:\\NOTEMP"; },
       .verdict = Verdict::Error,
       .topic = "TEMP",
       .text = ") does not exist: no report packet can be written there"},
      {.what = "no template",
       .change = [](CheckSystem& s) { std::remove(s.c("TRQ/TRQ.TPL").c_str()); },
       .verdict = Verdict::Error,
       .topic = "TRQ.TPL",
       .text = "cannot be read: trq2 sends no report"},
      {.what = "a name of 36 characters",
       .change = [](CheckSystem& s) { s.configure("SYSOPNAME=" + std::string(36, 'n') + "\n"); },
       .verdict = Verdict::Warning,
       .topic = "report",
       .text = "SYSOPNAME= has 36 characters"},
      {.what = "tables too large for memory",
       .change = [](CheckSystem& s) { s.configure("MAXMATCHES=2000000000\n"); },
       .verdict = Verdict::Error,
       .topic = "tables",
       .text = "trq2 ends with exit code 3: *** Error: not enough memory; turn swapping on! *** "
               "(MAXFREQS=256, MAXMATCHES=2000000000"},
      {.what = "an activity log that cannot be created",
       .change = [](CheckSystem& s) { s.configure("LOGFILE=C:\\NODIR\\TRQ.LOG\n"); },
       .verdict = Verdict::Error,
       .topic = "LOGFILE=",
       .text = "cannot be created: trq2 prints \"WARNING: can't write to logfile "
               "C:\\NODIR\\TRQ.LOG\" and runs without its log; "},
      {.what = "daily totals where they cannot be kept",
       .change =
           [](CheckSystem& s) {
             s.configure("AVOIDMULTI=Y\n");
             // A directory in the place of the file can neither be opened for writing nor be
             // replaced by creating the file, so the fault holds even when the tests run as root,
             // whom mode bits would not stop.
             test::makeDirs(s.c("TRQ/TRQTODAY.DAT"));
           },
       .verdict = Verdict::Error,
       .topic = "TRQTODAY.DAT",
       .text = "is a directory: the limits count each session alone"},
  };
  for (const SetupCase& k : cases) {
    SCOPED_TRACE(k.what);
    // Made anew for each row, as the changes remove and overwrite files.
    CheckSystem system;
    k.change(system);
    const Findings findings = system.check();
    // Not fatal, so one run of the test reports every row that fails, each with its name from the
    // trace and with the findings that did come.
    EXPECT_TRUE(findingWith(findings, k.verdict, k.topic, k.text)) << notOk(findings);
    // The check goes on to its last part whatever it met.
    EXPECT_EQ(findings.all().back().topic, "TRQTODAY.DAT");
  }
}

struct RightsCase {
  const char* what;
  // A file or a directory. On a directory, a missing x bit keeps the user from what is in it, and
  // a missing w bit keeps the user from making files there.
  const char* path;  // under drive C:, made private to its owner
  ::mode_t mode;
  const char* topic;
  const char* text;  // a part of the finding that must be reported
  // A row that leaves this out expects an Error. The one row that sets Ok is the program directory
  // that cannot be written, because TEMP can take the run record instead.
  Verdict verdict = Verdict::Error;
};

// For a user that is not the owner: what that user cannot read or write is
// told from what is missing, and the user is named.
TEST(SetupCheck, WhatTheUserTrq2RunsAsCannotReadOrWrite) {
  {
    // First the same user with everything opened: all must be OK, so that in the rows below it is
    // the one narrowed mode that brings the fault. The braces keep this system apart from the
    // rows' own.
    CheckSystem system;
    system.openToOthers();
    system.user = CheckSystem::kOther;
    const Findings findings = system.check();
    EXPECT_EQ(findings.count(Verdict::Warning) + findings.count(Verdict::Error), 0)
        << notOk(findings);
    EXPECT_TRUE(
        findingWith(findings, Verdict::Ok, "environment", "trq2 runs as other (uid 65533)"));
  }
  // The user is not the owner, so the first digit of a mode does not count for it. 0600 leaves it
  // nothing, 0644 reading only, and 0755 on a directory entering and listing but no new files.
  // Group and others have equal digits in each row, so it makes no difference which of the two
  // applies. TS at 0700 hides the index in it although the index itself is open.
  const std::vector<RightsCase> cases = {
      {.what = "an index the user cannot read",
       .path = "TS/FILESIDX.TS",
       .mode = 0600,
       .topic = "FILESIDX.TS",
       .text = "trq2 ends with exit code 2: *** Error: Tessaran indexfile C:\\TS\\FILESIDX.TS not "
               "found ***; it is there, but other cannot read it (-rw------- "},
      {.what = "a BBS directory the user cannot enter",
       .path = "TS",
       .mode = 0700,
       .topic = "FILESIDX.TS",
       .text = "not found ***; other cannot enter "},
      {.what = "a TRQ.CFG the user cannot read",
       .path = "TRQ/TRQ.CFG",
       .mode = 0600,
       .topic = "TRQ.CFG",
       .text = "and runs on the defaults: "},
      {.what = "a magic list the user cannot read",
       .path = "TRQ/MAGIC.LST",
       .mode = 0600,
       .topic = "magic",
       .text = "not found\" and goes on without magic names: "},
      {.what = "a TEMP the user cannot write",
       .path = "TEMP",
       .mode = 0755,
       .topic = "TEMP",
       .text = " cannot be written: no report packet can be written there"},
      {.what = "a program directory the user cannot write, with a TEMP the user can",
       .path = "TRQ",
       .mode = 0755,
       .topic = "run record",
       .text = ": a writable directory (trq2's directory /",
       .verdict = Verdict::Ok},
      {.what = "an activity log the user cannot write",
       .path = "TRQ/TRQ.LOG",
       .mode = 0644,
       .topic = "LOGFILE=",
       .text = " cannot be written: trq2 prints \"WARNING: can't write to logfile "
               "C:\\TRQ\\TRQ.LOG\" and runs without its log; other cannot write it (-rw-r--r-- "},
      {.what = "daily totals the user cannot write",
       .path = "TRQ/TRQTODAY.DAT",
       .mode = 0644,
       .topic = "TRQTODAY.DAT",
       .text = " cannot be written: the limits count each session alone"},
      {.what = "a download log that cannot be created",
       .path = "TS",
       .mode = 0755,
       .topic = "DOWNLOAD.LOG",
       .text = "cannot be created: the downloads are not counted; it does not exist, and other "
               "cannot make files in "},
      {.what = "a response list's directory the user cannot write",
       .path = "OUTBOUND",
       .mode = 0755,
       .topic = "response list",
       .text = " cannot be written: trq2 cannot create the response list and ends every run"},
      {.what = "a program the user cannot run",
       .path = "TRQ/trq2",
       .mode = 0644,
       .topic = "program",
       .text = ": other cannot run it (-rw-r--r-- "},
  };
  for (const RightsCase& k : cases) {
    SCOPED_TRACE(k.what);
    CheckSystem system;
    // Set for the rows about TRQTODAY.DAT and DOWNLOAD.LOG, which expect errors about the limits
    // and the download counts.
    system.configure("AVOIDMULTI=Y\nUPDATECOUNTERS=Y\n");
    // The log and the totals have to exist before the modes are set, for a row can narrow the mode
    // only of a file that is there. DOWNLOAD.LOG is not made: its row expects that it cannot be
    // created, which the mode of TS decides.
    test::writeFile(system.c("TRQ/TRQ.LOG"), "");
    test::writeFile(system.c("TRQ/TRQTODAY.DAT"), "");
    test::makeDirs(system.c("OUTBOUND"));
    // Names the directory that the response list row narrows to 0755, which must be reported as
    // ending every run.
    system.input.responseListDirectory = system.c("OUTBOUND");
    system.input.executable = system.program;
    // The order matters: first the files exist, then everything is opened, then the program gets
    // its x bits, and the row's mode comes last. Opening the system later could undo the row's
    // mode, and in the row for the program itself 0644 has to win over 0777.
    system.openToOthers();
    ASSERT_EQ(::chmod(system.c("TRQ/trq2").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(system.c(k.path).c_str(), k.mode), 0);
    system.user = CheckSystem::kOther;
    const Findings findings = system.check();
    EXPECT_TRUE(findingWith(findings, k.verdict, k.topic, k.text)) << notOk(findings);
  }
}

// Started by its name alone, through PATH, trq2 reads its files from the
// directory it is started in, not from its own; a program started by its
// path is no link for that.
TEST(SetupCheck, ProgramStartedByItsNameAlone) {
  // Two checks of one system. In the first, program and executable are the same path; in the
  // second, program is a bare name and executable still tells where the file is, so its directory
  // TRQ and the current one can be told apart.
  CheckSystem system;
  system.input.executable = system.program;
  // The x bits let the program finding be Ok; the last row of the rights table shows the Error
  // without them.
  ASSERT_EQ(::chmod(system.program.c_str(), 0755), 0);
  Findings byPath = system.check();
  const Finding* program = findingWith(byPath, Verdict::Ok, "program", system.program);
  ASSERT_TRUE(program) << notOk(byPath);
  EXPECT_EQ(program->text.find("link"), std::string::npos) << program->text;

  system.program = "trq2";
  // TEMP differs from the program's directory TRQ, so the text has to name both; with TRQ here the
  // two would be one and the test could not tell them apart.
  system.input.mailerDirectory = system.c("TEMP");
  const Findings byName = system.check();
  EXPECT_TRUE(findingWith(byName, Verdict::Ok, "program",
                          "started by its name alone, it reads its files from the current "
                          "directory " +
                              system.c("TEMP") + ", not from " + system.c("TRQ")))
      << notOk(byName);
}

// Where trq2's directory cannot be written, the run record and the lock
// files go to TEMP; only where neither can be written is it an ERROR.
TEST(SetupCheck, RunRecordWhereNeitherDirectoryCanBeWritten) {
  // The counterpart of the row where TRQ alone is closed and the verdict is Ok: here TEMP is
  // closed too, and neither place is left.
  CheckSystem system;
  system.input.executable = system.program;
  system.openToOthers();
  ASSERT_EQ(::chmod(system.c("TRQ/trq2").c_str(), 0777), 0);
  // 0755 takes the w bit from everyone but the owner, so it has to come after openToOthers(). Both
  // directories can still be entered and read, so the failure is about writing alone.
  ASSERT_EQ(::chmod(system.c("TRQ").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(system.c("TEMP").c_str(), 0755), 0);
  system.user = CheckSystem::kOther;
  const Findings findings = system.check();
  EXPECT_TRUE(findingWith(findings, Verdict::Error, "run record",
                          " cannot be written: trq2 can keep no record of its run (TRQ<pid>.RUN) "
                          "and no lock files there"))
      << notOk(findings);
}

}  // namespace
}  // namespace trq::check
