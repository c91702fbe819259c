// The record of a run's files: what a run notes while it makes its files,
// what it removes itself when it ends before its response list is in place,
// and what a later run removes of what a gone run left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "host/Env.h"
#include "session/LineReader.h"
#include "session/RunRecord.h"
#include "session/Session.h"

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
    s.responseListPath = dir / "OUT/SESSION.RSP";
    test::makeDirs(dir / "OUT");
    test::makeDirs(dir / "COPY");
  }
  std::string pid() const { return std::to_string(::getpid()); }
  std::string ownRecord() const { return dir / ("TRQ" + pid() + ".RUN"); }
  // A record as a killed run leaves it, aged by the given seconds.
  void leaveRecord(const std::string& name, const std::string& lines, long age = 0) {
    writeFile(dir / name, lines);
    if (age) test::setFileTime(dir / name, long(time(nullptr)) - age);
  }

  TempDir dir;
  TestEnv env;
  Session s{env};
};

TEST_F(RunRecordTest, RunNotesItsFilesAndRemovesTheRecordAtItsEnd) {
  const std::string copy = dir / "COPY/FILE.ZIP";
  const std::string temp = temporaryPath(s, copy);
  EXPECT_EQ(temp, dir / ("COPY/.TRQ" + pid() + "-1.tmp"));  // hidden, beside the final name
  writeFile(temp, "whole copy");
  const std::string identity = host::systemEnv().fileIdentity(temp);
  ASSERT_TRUE(placeFile(s, temp, copy));
  EXPECT_FALSE(fileExists(temp));
  EXPECT_EQ(readFile(copy), "whole copy");
  EXPECT_EQ(host::systemEnv().fileIdentity(copy), identity);  // the very file, renamed
  // A name that is taken is left as it is.
  const std::string second = temporaryPath(s, copy);
  writeFile(second, "another");
  const std::string secondIdentity = host::systemEnv().fileIdentity(second);
  EXPECT_FALSE(placeFile(s, second, copy));
  EXPECT_EQ(readFile(copy), "whole copy");
  removeTemporary(s, second);
  EXPECT_FALSE(fileExists(second));
  recordListPublished(s);
  EXPECT_EQ(readFile(ownRecord()), "RUN " + pid() + "\r\nLIST " + dir / "OUT/SESSION.RSP\r\n" +
                                       "TEMP " + temp + "\r\nFILE " + identity + " " + copy +
                                       "\r\nTEMP " + second + "\r\nFILE " + secondIdentity + " " +
                                       copy + "\r\nSENT\r\n");

  // Held while the run lives: another run takes it for no gone run's.
  TestEnv otherEnv;
  Session other(otherEnv);
  other.programDir = s.programDir;
  removeDeadRunLeftovers(other);
  EXPECT_TRUE(fileExists(ownRecord()));
  EXPECT_TRUE(fileExists(copy));

  closeRunRecord(s);
  EXPECT_FALSE(fileExists(ownRecord()));
  EXPECT_TRUE(fileExists(copy));  // the mailer's now
}

TEST_F(RunRecordTest, RunThatEndsBeforeItsListRemovesWhatItMade) {
  const std::string partial = temporaryPath(s, dir / "COPY/A.ZIP");
  writeFile(partial, "a partial cop");
  const std::string whole = temporaryPath(s, dir / "COPY/B.ZIP");
  writeFile(whole, "a whole copy");
  ASSERT_TRUE(placeFile(s, whole, dir / "COPY/B.ZIP"));
  writeFile(dir / "COPY/THEIRS.ZIP", "another run's copy");
  abandonRunFiles(s);
  EXPECT_EQ(filesIn(dir / "COPY"), std::vector<std::string>{"THEIRS.ZIP"});
  EXPECT_FALSE(fileExists(ownRecord()));
}

TEST_F(RunRecordTest, RecordNameOfAGoneRunWithTheSameId) {
  leaveRecord("TRQ" + pid() + ".RUN", "RUN " + pid() + "\r\n");
  temporaryPath(s, dir / "COPY/A.ZIP");
  EXPECT_TRUE(fileExists(dir / ("TRQ" + pid() + "-1.RUN")));
  EXPECT_EQ(s.runRecord.stem, "TRQ" + pid() + "-1");
  // The other record is left to a later run: it is not this run's own.
  EXPECT_EQ(readFile(dir / ("TRQ" + pid() + ".RUN")), "RUN " + pid() + "\r\n");
}

TEST_F(RunRecordTest, ProgramDirectoryThatTakesNoRecord) {
  s.programDir = dir / "missing/";
  const std::string temp = temporaryPath(s, dir / "COPY/A.ZIP");
  EXPECT_EQ(temp, dir / ("COPY/.trq2-" + pid() + "-1.tmp"));
  writeFile(temp, "x");
  abandonRunFiles(s);  // still removes what it made
  EXPECT_FALSE(fileExists(temp));
  EXPECT_FALSE(fileExists(dir / "missing"));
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
    if (c.listThere) writeFile(dir / "OUT/SESSION.RSP", "+C:/A1/A.ZIP\r\n");
    {
      std::optional<test::HeldFile> alive;
      if (c.held) alive.emplace(dir / "TRQ7.RUN");
      removeDeadRunLeftovers(s);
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
  removeDeadRunLeftovers(s);
  EXPECT_TRUE(fileExists(dir / "TRQX.RUN"));
  EXPECT_TRUE(fileExists(dir / "TRQ.RUN"));
}

}  // namespace
}  // namespace trq
