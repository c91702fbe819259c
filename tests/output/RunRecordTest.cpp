// The record of a run's files: what a run notes while it makes its files,
// what it removes itself when it ends before its response list is in place,
// and what a later run removes of what a gone run left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SessionPhases.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "host/Env.h"
#include "output/RunRecord.h"
#include "run/Session.h"
#include "session/LineReader.h"

namespace trq {
namespace {

using test::fileExists;
using test::filesIn;
using test::readFile;
using test::TempDir;
using test::TestEnv;
using test::writeFile;

class RunRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.programDir = dir / "";
    s.caller.responseListPath = dir / "OUT/SESSION.RSP";
    test::makeDirs(dir / "OUT");
    test::makeDirs(dir / "COPY");
  }
  // A file of the run's own under a temporary name of its record, whole.
  std::unique_ptr<host::Publication> made(const std::string& finalPath, const std::string& bytes) {
    auto file = std::make_unique<host::Publication>(env, test::temporaryPath(s, finalPath),
                                                    host::Lasting::Session);
    EXPECT_TRUE(file->create(host::Mode::Binary));
    EXPECT_TRUE(file->file().write(bytes));
    EXPECT_TRUE(file->finish());
    return file;
  }
  std::string pid() const { return std::to_string(::getpid()); }
  std::string ownRecord() const { return dir / ("TRQ" + pid() + ".RUN"); }
  // A record as a killed run leaves it (for its user alone), aged by the
  // given seconds.
  void leaveRecord(const std::string& name, const std::string& lines, long age = 0) {
    writeFile(dir / name, lines);
    ::chmod((dir / name).c_str(), 0600);
    if (age) test::setFileTime(dir / name, long(time(nullptr)) - age);
  }

  TempDir dir;
  TestEnv env;
  Session s{env};
};

TEST_F(RunRecordTest, RunNotesItsFilesAndRemovesTheRecordAtItsEnd) {
  const std::string copy = dir / "COPY/FILE.ZIP";
  auto first = made(copy, "whole copy");
  const std::string temp = first->temporary();
  EXPECT_EQ(temp, dir / ("COPY/.TRQ" + pid() + "-1.tmp"));  // hidden, beside the final name
  const std::string identity = host::systemEnv().fileIdentity(temp);
  ASSERT_TRUE(test::placeFile(s, *first, copy));
  EXPECT_FALSE(fileExists(temp));
  EXPECT_EQ(readFile(copy), "whole copy");
  EXPECT_EQ(host::systemEnv().fileIdentity(copy), identity);  // the very file, renamed
  // A name that is taken is left as it is.
  auto taken = made(copy, "another");
  const std::string second = taken->temporary();
  const std::string secondIdentity = host::systemEnv().fileIdentity(second);
  EXPECT_FALSE(test::placeFile(s, *taken, copy));
  EXPECT_EQ(readFile(copy), "whole copy");
  test::discardTemporary(s, *taken);
  EXPECT_FALSE(fileExists(second));
  DailyCharge charge{.day = 9, .month = 8, .year = 2001, .address = {2, 5020, 7, 1}};
  charge.filesBefore = 2;
  charge.bytesBefore = 4000000000u;
  charge.filesAfter = 3;
  charge.bytesAfter = 4000001000u;
  test::recordCharge(s, charge);
  test::recordListPublished(s, dir / "OUT/.LIST.tmp");
  test::listPublished(s);
  test::recordCharged(s);
  EXPECT_EQ(readFile(ownRecord()),
            "RUN " + pid() + "\r\nLIST " + dir / "OUT/SESSION.RSP\r\n" + "TEMP " + temp +
                "\r\nFILE " + identity + " " + copy + "\r\nTEMP " + second + "\r\nFILE " +
                secondIdentity + " " + copy +
                "\r\nCHARGE 9 8 2001 2:5020/7.1 2 4000000000 3 4000001000\r\nSENT " +
                dir / "OUT/.LIST.tmp" + "\r\nCHARGED\r\n");

  // Held while the run lives: another run takes it for no gone run's.
  TestEnv otherEnv;
  Session other(otherEnv);
  other.programDir = s.programDir;
  test::removeDeadRunLeftovers(other);
  EXPECT_TRUE(fileExists(ownRecord()));
  EXPECT_TRUE(fileExists(copy));

  test::closeRunRecord(s);
  EXPECT_FALSE(fileExists(ownRecord()));
  EXPECT_TRUE(fileExists(copy));  // the mailer's now
}

TEST_F(RunRecordTest, RunThatEndsBeforeItsListRemovesWhatItMade) {
  const std::string partial = test::temporaryPath(s, dir / "COPY/A.ZIP");
  writeFile(partial, "a partial cop");
  auto whole = made(dir / "COPY/B.ZIP", "a whole copy");
  ASSERT_TRUE(test::placeFile(s, *whole, dir / "COPY/B.ZIP"));
  writeFile(dir / "COPY/THEIRS.ZIP", "another run's copy");
  test::abandonRunFiles(s);
  EXPECT_EQ(filesIn(dir / "COPY"), std::vector<std::string>{"THEIRS.ZIP"});
  EXPECT_FALSE(fileExists(ownRecord()));
}

TEST_F(RunRecordTest, RecordNameOfAGoneRunWithTheSameId) {
  leaveRecord("TRQ" + pid() + ".RUN", "RUN " + pid() + "\r\n");
  test::temporaryPath(s, dir / "COPY/A.ZIP");
  EXPECT_TRUE(fileExists(dir / ("TRQ" + pid() + "-1.RUN")));
  EXPECT_EQ(s.runRecord.stem, "TRQ" + pid() + "-1");
  // The other record is left to a later run: it is not this run's own.
  EXPECT_EQ(readFile(dir / ("TRQ" + pid() + ".RUN")), "RUN " + pid() + "\r\n");
}

// The record, made by the mailer's user for that user alone, is kept in the
// program's directory, or where the report packet goes when that cannot be
// written (an install in a root-owned prefix); a run that can keep it
// nowhere says so. A dead run's record is cleaned where it is kept.
TEST_F(RunRecordTest, WhereTheRecordIsKept) {
  struct Case {
    const char* what;
    bool programDirWritable;
    std::optional<std::string> temp;  // TEMP, below the test's directory
    std::string currentDirectory;     // below the test's directory
    std::string kept;                 // where the record is; empty: nowhere
  };
  const std::vector<Case> cases = {
      {"the program's directory", true, "TEMP", "CWD", ""},
      {"TEMP", false, "TEMP", "CWD", "TEMP/"},
      {"TEMP with a separator", false, "TEMP/", "CWD", "TEMP/"},
      {"the current directory without TEMP", false, std::nullopt, "CWD", "CWD/"},
      {"nowhere", false, "MISSING", "CWD", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    test::makeDirs(root / "TEMP");
    test::makeDirs(root / "CWD");
    test::makeDirs(root / "COPY");
    TestEnv e;
    if (c.temp) e.variables["TEMP"] = root / *c.temp;
    e.setCurrentDirectory(root / c.currentDirectory);
    if (std::string(c.what) == "nowhere") e.setCurrentDirectory(root / "GONE");
    Session run(e);
    run.activityLog.open = true;
    run.programDir = c.programDirWritable ? root / "" : root / "PROGRAM/";
    const std::string recordDir = c.programDirWritable ? root / ""
                                  : c.kept.empty()     ? std::string()
                                                       : root / c.kept;
    // A record that a killed run left there.
    if (!recordDir.empty()) {
      writeFile(recordDir + "TRQ7.RUN", "RUN 7\r\nTEMP " + root / "COPY/.TRQ7-1.tmp\r\n");
      ::chmod((recordDir + "TRQ7.RUN").c_str(), 0600);
      writeFile(root / "COPY/.TRQ7-1.tmp", "x");
    }
    test::removeDeadRunLeftovers(run);
    const std::string temp = test::temporaryPath(run, root / "COPY/A.ZIP");
    writeFile(temp, "x");
    if (recordDir.empty()) {
      EXPECT_EQ(temp, root / ("COPY/.trq2-" + pid() + "-1.tmp"));
      const std::string warning = "Warning: can't keep a run record in " + root / "PROGRAM/" +
                                  " or " + root / "MISSING\\" +
                                  "; what a killed run leaves is not removed\n";
      EXPECT_EQ(e.console, warning);
      EXPECT_EQ(run.activityLog.lines, warning);
    } else {
      EXPECT_EQ(temp, root / ("COPY/.TRQ" + pid() + "-1.tmp"));
      const std::string record = recordDir + "TRQ" + pid() + ".RUN";
      struct stat st {};
      ASSERT_EQ(::stat(record.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_FALSE(fileExists(recordDir + "TRQ7.RUN"));
      EXPECT_FALSE(fileExists(root / "COPY/.TRQ7-1.tmp"));
      EXPECT_EQ(e.console, "");
    }
    test::abandonRunFiles(run);  // removes what it made, with a record or without
    EXPECT_FALSE(fileExists(temp));
    EXPECT_EQ(filesIn(root / "COPY"), std::vector<std::string>{});
    EXPECT_FALSE(fileExists(root / "PROGRAM"));
  }
}

// What a later run removes of what gone runs left, and what it keeps.
TEST_F(RunRecordTest, GoneRunsLeftovers) {
  const long day = kSentRecordAge;
  const std::string d = dir.path();
  struct Case {
    const char* what;
    // Its lines, "\n" for CR LF; made when the case is run, with the files it names.
    std::function<std::string()> record = [] { return std::string(); };
    std::vector<std::string> files = {};  // made, each with the content "x"
    long age = 0;
    bool held = false;  // its run is alive
    bool listThere = false;
    std::vector<std::string> kept = {};  // of files
    bool recordKept = false;
    mode_t mode = 0600;  // the record's rights
  };
  const std::string list = "LIST " + d + "/OUT/SESSION.RSP\n";
  const std::string temp = "TEMP " + d + "/COPY/.TRQ7-1.tmp\n";
  // The line of a file of the record's, which it makes.
  auto placed = [&](const std::string& name, bool itsOwn = true) {
    const std::string path = d + "/COPY/" + name;
    writeFile(path, "x");
    return "FILE " + (itsOwn ? host::systemEnv().fileIdentity(path) : "1:2:1:1000000000.0") + " " +
           path + "\n";
  };
  // A file whose path fills the first piece of a record line after "TEMP ".
  std::string cut = "COPY";
  while (d.size() + 1 + cut.size() + 201 < 2040) cut += "/" + std::string(200, 'd');
  cut += "/" + std::string(kLineCapacity - 5 - d.size() - 1 - cut.size() - 1, 'f');
  const std::vector<Case> cases = {
      {.what = "killed before its list: temporary and placed files go",
       .record =
           [&] {
             return "RUN 7\n" + list + temp + placed("A.ZIP") + "TEMP " + d + "/OUT/.TRQ7-2.tmp\n";
           },
       .files = {"COPY/.TRQ7-1.tmp", "COPY/A.ZIP", "OUT/.TRQ7-2.tmp"}},
      {.what = "alive: nothing goes",
       .record = [&] { return "RUN 7\n" + list + temp + placed("A.ZIP"); },
       .files = {"COPY/.TRQ7-1.tmp", "COPY/A.ZIP"},
       .held = true,
       .kept = {"COPY/.TRQ7-1.tmp", "COPY/A.ZIP"},
       .recordKept = true},
      {.what = "its list put in place and still there: the mailer may send",
       .record = [&] { return "RUN 7\n" + list + placed("A.ZIP") + "SENT\n"; },
       .files = {"COPY/A.ZIP"},
       .age = 2 * day,
       .listThere = true,
       .kept = {"COPY/A.ZIP"},
       .recordKept = true},
      {.what = "killed while its list was renamed into place: it never got there, all goes",
       .record =
           [&] {
             return "RUN 7\n" + list + temp + placed("A.ZIP") + "TEMP " + d +
                    "/OUT/.TRQ7-2.tmp\nSENT " + d + "/OUT/.TRQ7-2.tmp\n";
           },
       .files = {"COPY/.TRQ7-1.tmp", "COPY/A.ZIP", "OUT/.TRQ7-2.tmp"},
       .age = 30},
      {.what = "its list renamed into place from its temporary name: the mailer's",
       .record =
           [&] { return "RUN 7\n" + list + placed("A.ZIP") + "SENT " + d + "/OUT/.TRQ7-2.tmp\n"; },
       .files = {"COPY/A.ZIP"},
       .listThere = true,
       .kept = {"COPY/A.ZIP"},
       .recordKept = true},
      {.what = "a record that another user may write is not read",
       .record = [&] { return "RUN 7\n" + list + placed("A.ZIP"); },
       .files = {"COPY/A.ZIP"},
       .kept = {"COPY/A.ZIP"},
       .recordKept = true,
       .mode = 0666},
      {.what = "its list gone, but a session may still be sending",
       .record = [&] { return "RUN 7\n" + list + placed("A.ZIP") + "SENT\n"; },
       .files = {"COPY/A.ZIP"},
       .age = day - 60,
       .kept = {"COPY/A.ZIP"},
       .recordKept = true},
      {.what = "its list gone a day ago: no session can send them",
       .record = [&] { return "RUN 7\n" + list + placed("A.ZIP") + "SENT\n"; },
       .files = {"COPY/A.ZIP"},
       .age = day + 60},
      {.what = "no list named, a day ago: none can be there",
       .record = [&] { return "RUN 7\n" + placed("A.ZIP") + "SENT\n"; },
       .files = {"COPY/A.ZIP"},
       .age = day + 60},
      {.what = "a file that is not the one it put there is another run's",
       .record = [&] { return "RUN 7\n" + list + placed("A.ZIP", false) + placed("B.ZIP"); },
       .files = {"COPY/A.ZIP", "COPY/B.ZIP"},
       .kept = {"COPY/A.ZIP"}},
      {.what = "a temporary file only by a name that its run gives",
       .record =
           [&] {
             std::string lines = "RUN 7\n" + list;
             for (const char* name :
                  {".TRQ7-3.tmp", "IMPORTANT.ZIP", ".TRQ8-1.tmp", ".TRQ70-1.tmp", ".TRQ7-1x.tmp",
                   ".TRQ7-.tmp", ".TRQ7-1.tmp.zip", "TRQ7-1.tmp"})
               lines += "TEMP " + d + "/COPY/" + name + "\n";
             return lines;
           },
       .files = {"COPY/.TRQ7-3.tmp", "COPY/IMPORTANT.ZIP", "COPY/.TRQ8-1.tmp", "COPY/.TRQ70-1.tmp",
                 "COPY/.TRQ7-1x.tmp", "COPY/.TRQ7-.tmp", "COPY/.TRQ7-1.tmp.zip", "COPY/TRQ7-1.tmp"},
       .kept = {"COPY/IMPORTANT.ZIP", "COPY/.TRQ8-1.tmp", "COPY/.TRQ70-1.tmp", "COPY/.TRQ7-1x.tmp",
                "COPY/.TRQ7-.tmp", "COPY/.TRQ7-1.tmp.zip", "COPY/TRQ7-1.tmp"}},
      {.what = "a record that a run left empty", .age = 120},
      {.what = "a record that its run has only just made", .recordKept = true},
      {.what = "a last line without its end is not read",
       .record =
           [&] {
             const std::string line = placed("A.ZIP");
             return "RUN 7\n" + list + line.substr(0, line.size() - 1);
           },
       .files = {"COPY/A.ZIP"},
       .kept = {"COPY/A.ZIP"}},
      {.what = "a line too long to be read whole is not read, not even in part",
       .record = [&] { return "RUN 7\n" + list + "TEMP " + d + "/" + cut + "/more.tmp\n"; },
       .files = {cut},
       .kept = {cut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : c.files)
      if (!fileExists(dir / f)) writeFile(dir / f, "x");
    std::string crlf;
    for (char ch : c.record()) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    leaveRecord("TRQ7.RUN", crlf, c.age);
    ::chmod((dir / "TRQ7.RUN").c_str(), c.mode);
    if (c.listThere) writeFile(dir / "OUT/SESSION.RSP", "+C:/A1/A.ZIP\r\n");
    {
      std::optional<test::HeldFile> alive;
      if (c.held) alive.emplace(dir / "TRQ7.RUN");
      test::removeDeadRunLeftovers(s);
    }
    for (const std::string& f : c.files) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), f) != c.kept.end();
      EXPECT_EQ(fileExists(dir / f), kept) << f;
      ::unlink((dir / f).c_str());
    }
    EXPECT_EQ(fileExists(dir / "TRQ7.RUN"), c.recordKept);
    ::unlink((dir / "TRQ7.RUN").c_str());
    ::unlink((dir / "OUT/SESSION.RSP").c_str());
  }

  // Files that are not records are never looked at.
  writeFile(dir / "TRQX.RUN", "RUN 7\n");
  writeFile(dir / "TRQ.RUN", "");
  test::removeDeadRunLeftovers(s);
  EXPECT_TRUE(fileExists(dir / "TRQX.RUN"));
  EXPECT_TRUE(fileExists(dir / "TRQ.RUN"));
}

}  // namespace
}  // namespace trq
