// trq2-check run as the sysop runs it: a setup check that writes nothing
// (every file and directory of the system byte for byte and to the
// nanosecond as it was, while a real run of trq2 on the same system does
// write), the environment from the wrapper script, the exit codes, the JSON
// document, the trq2 beside the tool, and bad input that never ends the
// check early; and the whole chain from binkd's configuration, healthy and
// with each fault that makes binkd send nothing or trq2 stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "JsonSyntax.h"
#include "RequestSupport.h"
#include "host/UserAccess.h"

namespace trq::test {
namespace {

// The system that the tests of this fixture share: a configured BBS with two file areas, the lists
// trq2 reads and one waiting session. Each test gets a fresh one, so a test may rename, replace or
// spoil files without restoring them for the next.
class CheckTool : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs.configure(
        "ADDRESS=2:5020/1\nREPORT=Always\nMAGIC=C:\\TRQ\\MAGIC.LST\n"
        "TRASHCAN=C:\\TRQ\\TRASHCAN.LST\nAVOIDMULTI=Y\nUPDATECOUNTERS=Y\nCOPYLOCAL=C:\\LOCAL\n"
        "CCPKTPATH=C:\\CC\n");
    bbs.fileBase("bbs C:\\TS\n" +
                 area(1, "file A.ZIP size=100 : the first file\nfile GONE.ZIP disk=no\n") +
                 area(2, "copylocal\nfile CD.ZIP size=2000 : from the CD\n") +
                 "put C:\\MAGIC\\NEWS1.TXT size=10\nmkdir C:\\LOCAL\nmkdir C:\\CC\n");
    bbs.writeText("C:\\TRQ\\TRQ.TPL", "Hello @SYSOPFIRST@\n@SENTFILES@\n");
    bbs.writeText("C:\\TRQ\\MAGIC.LST", "NEWS C:\\MAGIC\\NEWS*.TXT\nNONE C:\\MAGIC\\OLD*.TXT\n");
    bbs.writeText("C:\\TRQ\\TRASHCAN.LST", "2:5020/666\nLeech Larry\n");
    // The request list and the SRIF file of a session, as the mailer leaves them.
    bbs.writeText("C:\\INBOUND\\S.REQ", "A.ZIP\nCD.ZIP\nNEWS\n");
    writeFile(bbs.host("C:\\OUTBOUND\\S.SRF"),
              "Sysop Bob_Caller\nAKA 2:5020/2@fidonet\nRequestList C:\\INBOUND\\S.REQ\n"
              "ResponseList C:\\OUTBOUND\\S.RSP\nRemoteStatus PROTECTED\n");
    // An empty file is enough here: it only gives --program a path that exists. The tests that
    // need a real run start trq2Binary() and pass this path as argument 0.
    writeFile(bbs.host("C:\\TRQ\\trq2"), "");  // where the mailer starts trq2
    environment = bbs.environment;
    environment["TESSARAN"] = "C:\\TS";
  }

  RunResult check(std::vector<std::string> arguments = {}) const {
    // Argument 0 and --program go in front, so whatever a test passes follows them as further
    // options or as request lines.
    arguments.insert(arguments.begin(), {checkTool(), "--program", "C:\\TRQ\\trq2"});
    return runProgram(checkTool(), arguments, bbs.dir().path(), environment, 20);
  }

  Bbs bbs;
  std::map<std::string, std::string> environment;
};

std::string lastLine(const std::string& output) {
  // Line feeds at the end are skipped first, so "a\nb\n" gives "b". With only one line `start` is
  // npos, and end - start wraps to end + 1, which is the full length: for "abc" that is 2 + 1 = 3.
  const size_t end = output.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST_F(CheckTool, WritesNothingWhereARunWrites) {
  // The reference for both output forms: the text and the JSON check run one after the other, and
  // a single comparison after them covers both.
  const auto before = treeSnapshot(bbs.dir().path());
  const RunResult text = check();
  // Exit code 0 together with a warning in the output: warnings alone do not make the check fail.
  EXPECT_EQ(text.exitCode, 0) << text.output;
  EXPECT_NE(text.output.find("WARNING  magic"), std::string::npos) << text.output;
  EXPECT_EQ(check({"--json"}).exitCode, 0);
  EXPECT_EQ(treeSnapshot(bbs.dir().path()), before);

  // Where trq2 ends its run (no index), the check goes on and writes
  // nothing either.
  ASSERT_EQ(std::rename(bbs.host("C:\\TS\\FILESIDX.TS").c_str(), bbs.host("C:\\TS\\X").c_str()), 0);
  // A new reference is needed, since the rename itself has changed the tree and `before` would no
  // longer compare equal.
  const auto withoutIndex = treeSnapshot(bbs.dir().path());
  const RunResult fatal = check();
  // The tool has its own exit codes: it returns 1 because it found an error, while the 2 in the
  // text below is the code that trq2 would end with.
  EXPECT_EQ(fatal.exitCode, 1);
  EXPECT_NE(fatal.output.find("trq2 ends with exit code 2: *** Error: Tessaran indexfile"),
            std::string::npos)
      << fatal.output;
  // The totals are the last line of the output, so finding them there shows that the check went on
  // to its end after the fatal finding.
  EXPECT_TRUE(std::regex_match(lastLine(fatal.output),
                               std::regex("[0-9]+ errors?, [0-9]+ warnings?, [0-9]+ OK")))
      << fatal.output;
  EXPECT_EQ(treeSnapshot(bbs.dir().path()), withoutIndex);
  // The index goes back under its name, because the run below needs it to get past its start.
  ASSERT_EQ(std::rename(bbs.host("C:\\TS\\X").c_str(), bbs.host("C:\\TS\\FILESIDX.TS").c_str()), 0);

  // The system is one in which a run writes: its log, the daily totals, the
  // response list, the report, the download log and a local copy.
  const RunResult run = runProgram(trq2Binary(), {"C:\\TRQ\\trq2", "C:\\OUTBOUND\\S.SRF"},
                                   bbs.dir().path(), environment);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto after = treeSnapshot(bbs.dir().path());
  // Each path must be missing before and present after. A file that already existed and merely
  // changed would not count as proof that the run writes it.
  for (const char* written : {"/TRQ/TRQ.LOG", "/TRQ/TRQTODAY.DAT", "/OUTBOUND/S.RSP",
                              "/TS/DOWNLOAD.LOG", "/LOCAL/CD.ZIP"})
    EXPECT_TRUE(after.count(written) && !before.count(written)) << written;
}

// The texts of the findings of one topic, in order, from the text output;
// a report packet's name (the time it is written at) shown as <PKT>.
std::vector<std::string> linesOf(const std::string& output, const std::string& topic) {
  std::vector<std::string> out;
  // Only lines with the verdict OK are taken, and the whole line has to match. The topic goes into
  // the expression unescaped, so a character such as a dot in it would act as a pattern.
  const std::regex line("OK +" + topic + " +(.*)");
  const std::regex packet("[0-9A-F]{8}\\.PKT");
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A last line without a line feed ends at the end of the text. Moving `start` past it then
    // ends the loop.
    if (end == std::string::npos) end = output.size();
    std::smatch m;
    const std::string text = output.substr(start, end - start);
    if (std::regex_match(text, m, line))
      out.push_back(std::regex_replace(m[1].str(), packet, "<PKT>"));
    start = end + 1;
  }
  return out;
}

// The lines of a file in the same form as linesOf gives them, so that the two can be compared
// directly: CRs are dropped and packet names become <PKT>. Empty lines inside the text are kept,
// but the line feed at the end adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> fileLines(const std::string& path) {
  std::vector<std::string> out;
  const std::regex packet("[0-9A-F]{8}\\.PKT");
  std::string text = withoutCR(readFile(path));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(std::regex_replace(text.substr(start, end - start), packet, "<PKT>"));
    start = end + 1;
  }
  return out;
}

// The explanation is taken first, on the untouched system, and the real run follows on the same
// files. What the check announced can then be compared line by line with what trq2 wrote.
TEST_F(CheckTool, AnExplainedSessionWritesNothingAndARunDoesWhatItSaid) {
  const auto before = treeSnapshot(bbs.dir().path());
  // The session of the SRIF file, explained.
  std::vector<std::string> session = {"--secure",   "--address", "2:5020/2", "--sysop",
                                      "Bob_Caller", "A.ZIP",     "CD.ZIP",   "NEWS"};
  const RunResult explained = check(session);
  EXPECT_EQ(explained.exitCode, 0) << explained.output;
  // The same session again, with only the output form changed.
  session.push_back("--json");
  const RunResult json = check(session);
  EXPECT_EQ(json.exitCode, 0);
  const JsonCheck document = checkJson(json.output);
  EXPECT_TRUE(document.valid) << document.error << "\n" << json.output;
  EXPECT_NE(json.output.find("\"decision\":\"match\""), std::string::npos);
  // Compared before the real run, as that one does change the tree.
  EXPECT_EQ(treeSnapshot(bbs.dir().path()), before);

  // What the explanation said the run does: the local copy it names, the
  // response list, the log's lines (the first has the time of day).
  EXPECT_NE(explained.output.find("sent as the local copy C:\\LOCAL\\CD.ZIP"), std::string::npos)
      << explained.output;
  const std::vector<std::string> list = linesOf(explained.output, "response list");
  std::vector<std::string> log = linesOf(explained.output, "log");
  ASSERT_EQ(list.size(), 4u) << explained.output;  // the packet, NEWS1.TXT, A.ZIP, CD.ZIP
  // Both logs must have a first line, since it is erased from each below; erasing from an empty
  // vector is undefined.
  ASSERT_FALSE(log.empty());

  // The SRIF file describes the caller and the request list that the arguments above spelled out,
  // so both sides judge the same session.
  const RunResult run = runProgram(trq2Binary(), {"C:\\TRQ\\trq2", "C:\\OUTBOUND\\S.SRF"},
                                   bbs.dir().path(), environment);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(fileLines(bbs.host("C:\\OUTBOUND\\S.RSP")), list);
  std::vector<std::string> written = fileLines(bbs.host("C:\\TRQ\\TRQ.LOG"));
  ASSERT_FALSE(written.empty());
  // Only the fixed start of the first line is tested. It is then removed from both logs, because
  // its time of day may differ between the explanation and the run; the lines after it must be
  // equal.
  EXPECT_EQ(written.front().substr(0, 4), "--- ");
  written.erase(written.begin());
  log.erase(log.begin());
  EXPECT_EQ(written, log);
  EXPECT_TRUE(fileExists(bbs.host("C:\\LOCAL\\CD.ZIP")));

  // The report's lines are the message text of the packet that the run wrote.
  const std::vector<std::string> report = linesOf(explained.output, "report");
  ASSERT_EQ(report.size(), 4u) << explained.output;  // the greeting and three files
  std::string message;
  // Inside the packet each line of the message ends with a CR alone, so the expected text is
  // joined that way, the last line included.
  for (const std::string& line : report) message += line + "\r";
  const std::string packetLine = withoutCR(readFile(bbs.host("C:\\OUTBOUND\\S.RSP")));
  // The report is the first entry of the response list: a "-" and then the packet's path on the
  // host, which begins with "/".
  ASSERT_EQ(packetLine.rfind("-/", 0), 0u) << packetLine;
  // Drops the "-" and stops before the line feed: in "-/t/A.PKT\n" the line feed is at 9, so 8
  // characters from position 1 give "/t/A.PKT".
  const std::string packet = readFile(packetLine.substr(1, packetLine.find('\n') - 1));
  // A search rather than a comparison, as the packet holds more than the text of the message.
  EXPECT_NE(packet.find(message), std::string::npos) << message;
}

TEST_F(CheckTool, EnvironmentFromTheWrapperScript) {
  const std::string script = bbs.dir() / "trq2-binkd";
  // Writes the script anew with the program it is to start. Its assignments mix quoted and
  // unquoted values with comments after them, which the check has to tell apart from the values.
  auto wrapper = [&](const std::string& program) {
    writeFile(script,
              "#!/bin/sh\n"
              "TESSARAN='C:\\TS'          # the BBS directory\n"
              "TEMP='C:\\TEMP'            # where the report packet is written\n"
              "TRQ_DRIVE_C=" +
                  bbs.dir().path() +
                  "   # drive C: of the BBS\n"
                  "export TESSARAN TEMP TRQ_DRIVE_C\n"
                  "exec " +
                  program + " \"$@\"\n");
  };
  wrapper(bbs.host("C:\\TRQ\\trq2"));
  // Replaces the empty placeholder of SetUp with the real program and makes it executable, since
  // the wrapper now names it as the program to start.
  writeFile(bbs.host("C:\\TRQ\\trq2"), readFile(trq2Binary()));
  ASSERT_EQ(::chmod(bbs.host("C:\\TRQ\\trq2").c_str(), 0755), 0);
  environment = {};  // only the script's assignments count
  RunResult r = check({"--env", script});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("OK       environment   TESSARAN=C:\\TS\n"), std::string::npos)
      << r.output;
  // The drive must resolve to the test's directory, which can come only from TRQ_DRIVE_C in the
  // script, as the environment passed to the tool is empty.
  EXPECT_NE(r.output.find("OK       drive         C:\\ is " + bbs.dir().path() + " (TRQ_DRIVE_C)"),
            std::string::npos);

  // The wrapper starts trq2 through a link in a directory without TRQ.CFG:
  // that trq2 runs on the defaults, in command-line mode, whatever --program says.
  makeDirs(bbs.dir() / "bin");
  // The link points to the trq2 in C:\TRQ, which has a TRQ.CFG beside it. The configuration is
  // nevertheless looked for beside the link, so the one in C:\TRQ goes unused.
  ASSERT_EQ(::symlink(bbs.host("C:\\TRQ\\trq2").c_str(), (bbs.dir() / "bin/trq2").c_str()), 0);
  wrapper(bbs.dir() / "bin/trq2");
  r = check({"--env", script});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // The operator / binds tighter than +, so each path is put together before it is joined to the
  // text. The last entry is wrapped in std::string because a braced list in a range-for needs
  // elements of one type.
  for (const std::string& line :
       {"WARNING  wrapper       " + script + " starts " + bbs.dir() / "bin/trq2" +
            ", not --program C:\\TRQ\\trq2: what the wrapper starts is checked\n",
        "ERROR    TRQ.CFG       trq2 prints \"Warning: configuration file " +
            bbs.dir() / "bin/TRQ.CFG" + " not found\" and runs on the defaults",
        std::string(
            "ERROR    binkd         SRIF=N: trq2 wants 5 arguments, but binkd's exec line")})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;

  // Without the drive, C: is the host's root: nothing of the system is found.
  writeFile(script, "TESSARAN='C:\\TS'\nTEMP='C:\\TEMP'\n");
  // This script has no exec line and no drive, and the findings are still expected as a complete
  // JSON document.
  r = check({"--env", script, "--json"});
  EXPECT_EQ(r.exitCode, 1);
  const JsonCheck json = checkJson(r.output);
  ASSERT_TRUE(json.valid) << json.error << "\n" << r.output;
  EXPECT_NE(r.output.find("\"exitCode\":1}"), std::string::npos);
  EXPECT_NE(r.output.find("\"verdict\":\"ERROR\",\"topic\":\"TRQ.CFG\""), std::string::npos);

  // Exit code 2 is for a call that the tool cannot carry out, here an --env file that does not
  // exist; faults found in the system give 1.
  r = check({"--env", bbs.dir() / "none"});
  EXPECT_EQ(r.exitCode, 2);
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with the message and that the usage text follows directly.
  EXPECT_EQ(r.output.rfind("trq2-check: cannot read " + bbs.dir() / "none" + "\nusage:", 0), 0u)
      << r.output;
  r = check({"--secure", "--unsecure"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output.rfind("trq2-check: --secure and --unsecure exclude each other\nusage:", 0),
            0u);
}

TEST_F(CheckTool, TheTrq2BesideTheToolByDefault) {
  // The tool installed beside trq2 in the program's directory C:\TRQ.
  const std::string tool = bbs.host("C:\\TRQ\\trq2-check");
  // Writing the contents to a new file does not carry over the execute permission, hence the
  // chmod.
  writeFile(tool, readFile(checkTool()));
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  // Neither argument 0, a bare name, nor the working directory "/" tells where the tool lies, and
  // --program is not given. The tool must find its own directory some other way to name the trq2
  // beside it.
  const RunResult r = runProgram(tool, {"trq2-check"}, "/", environment, 20);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(
      r.output.find("OK       program       " + bbs.host("C:\\TRQ\\trq2") + ": reads TRQ.CFG"),
      std::string::npos)
      << r.output;
}

// Every input that can be spoiled is spoiled at once: three files of junk, a FIFO and a directory
// in place of the two lists. The test asks only that the tool ends normally with a complete
// document, not which findings the junk leads to.
TEST_F(CheckTool, BadInputIsReportedAndTheCheckGoesOn) {
  // Bytes of no format, NULs and control characters included.
  auto junk = [](size_t n, unsigned seed) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on each run and a
      // failure can be repeated.
      seed = seed * 1103515245u + 12345u;
      out += char(seed >> 16);
    }
    return out;
  };
  // In TRQ.CFG without a Ctrl-Z, which would end the file there.
  std::string config = junk(3000, 1);
  for (char& c : config)
    if (c == '\x1A') c = 'z';
  // The line feed ends whatever line the junk left open, so that the MAGIC setting stands on its
  // own line and leads the check to the FIFO.
  writeFile(bbs.host("C:\\TRQ\\TRQ.CFG"), config + "\nMAGIC=C:\\TRQ\\MAGIC.LST\n");
  // Neither this length nor the next is a multiple of its first factor: 15 * 700 + 7 is 10507
  // bytes and 266 * 3 + 100 is 898, so each file ends in an incomplete piece.
  writeFile(bbs.host("C:\\TS\\FILESIDX.TS"), junk(15 * 700 + 7, 2));
  writeFile(bbs.host("C:\\TS\\FILECFG.TES"), junk(266 * 3 + 100, 3));
  std::remove(bbs.host("C:\\TRQ\\MAGIC.LST").c_str());
  // mkfifo fails when the name exists, so the list is removed first. A plain open of a FIFO for
  // reading blocks until a writer comes, and none does here: a check that simply opened it would
  // hang.
  ASSERT_EQ(::mkfifo(bbs.host("C:\\TRQ\\MAGIC.LST").c_str(), 0666), 0);  // never opened for long
  std::remove(bbs.host("C:\\TRQ\\TRASHCAN.LST").c_str());
  // A directory under the name of a list: the path exists, but it cannot be read as a file.
  makeDirs(bbs.host("C:\\TRQ\\TRASHCAN.LST"));
  const RunResult r = check({"--json"});
  // Whether the junk amounts to errors is left open, so 0 and 1 both pass; a crash or a refused
  // call does not.
  ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << "\n" << r.output;
  const JsonCheck json = checkJson(r.output);
  EXPECT_TRUE(json.valid) << json.error;
  EXPECT_NE(r.output.find("\"topic\":\"TRQTODAY.DAT\""), std::string::npos);  // the last part
  // The text is searched as JSON spells it, with each quote and backslash escaped, so C:\TRQ
  // appears with a doubled backslash.
  EXPECT_NE(
      r.output.find("trq2 prints \\\"Error: magic file list C:\\\\TRQ\\\\MAGIC.LST not found"),
      std::string::npos)
      << r.output;

  // A session explained on the same system, with request lines of junk.
  const RunResult explained = check({"--json", "A.ZIP", junk(300, 4), "NEWS !" + junk(40, 5)});
  ASSERT_TRUE(explained.exitCode == 0 || explained.exitCode == 1) << explained.exitCode << "\n"
                                                                  << explained.output;
  const JsonCheck session = checkJson(explained.output);
  EXPECT_TRUE(session.valid) << session.error;
  // A finding for the first request shows that the session was judged despite the spoiled files.
  EXPECT_NE(explained.output.find("\"topic\":\"request 1\""), std::string::npos);
}

// binkd's configuration, its wrapper and trq2 as a sysop sets them up (the
// peers test's node A): binkd runs as nobody, and everything of the BBS is
// open to that user.
struct BinkdSystem {
  // The order matters: all files are made first, then the permissions are opened in one pass over
  // what exists, and last the two programs get their execute permission back.
  BinkdSystem() {
    bbs.configure(
        "ADDRESS=2:5020/1\nREPORT=Always\nMAGIC=C:\\TRQ\\MAGIC.LST\nAVOIDMULTI=Y\n"
        "UPDATECOUNTERS=Y\n");
    bbs.fileBase("bbs C:\\TS\n" + area(1, "file A.ZIP size=100 : the first file\n") +
                 "put C:\\MAGIC\\NEWS1.TXT size=10\n");
    bbs.writeText("C:\\TRQ\\TRQ.TPL", "Hello @SYSOPFIRST@\n@SENTFILES@\n");
    bbs.writeText("C:\\TRQ\\MAGIC.LST", "NEWS C:\\MAGIC\\NEWS*.TXT\n");
    writeFile(bbs.host("C:\\TRQ\\trq2"), readFile(trq2Binary()));
    wrapper("exec " + bbs.host("C:\\TRQ\\trq2") + " \"$@\"\n");
    config("exec \"" + wrapperPath() + " *S\" *.req\n");
    namespace fs = std::filesystem;
    // The directory itself is opened separately, because the recursive iterator visits only what
    // is inside it.
    fs::permissions(bbs.dir().path(), fs::perms::all);
    // Directories get 0777 and files 0666, which is 0777 without the three execute bits. Links are
    // left out, since changing the permissions of a link would change its target.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(bbs.dir().path()))
      if (!e.is_symlink())
        fs::permissions(e.path(), e.is_directory()
                                      ? fs::perms::all
                                      : fs::perms::all & ~fs::perms::owner_exec &
                                            ~fs::perms::group_exec & ~fs::perms::others_exec);
    for (const std::string& program : {bbs.host("C:\\TRQ\\trq2"), wrapperPath()})
      EXPECT_EQ(::chmod(program.c_str(), 0755), 0);
  }
  std::string wrapperPath() const { return bbs.dir() / "trq2-binkd"; }
  std::string configPath() const { return bbs.dir() / "binkd.conf"; }
  // The wrapper: the environment trq2 needs, then the lines given.
  void wrapper(const std::string& lines,
               const std::string& environment = "export TESSARAN TEMP TRQ_DRIVE_C\n") const {
    writeFile(wrapperPath(), "#!/bin/sh\nTESSARAN='C:\\TS'\nTEMP='C:\\TEMP'\nTRQ_DRIVE_C='" +
                                 bbs.dir().path() + "'\n" + environment + lines);
    // Set at each writing, because tests replace the wrapper after the constructor has run and
    // binkd's user must still be able to execute it.
    EXPECT_EQ(::chmod(wrapperPath().c_str(), 0755), 0);
  }
  void config(const std::string& execLine) const {
    writeFile(configPath(), "domain fidonet " + bbs.host("C:\\OUTBOUND") +
                                " 2\naddress 2:5020/1@fidonet\nsysname \"Example BBS\"\n"
                                "inbound " +
                                bbs.host("C:\\INBOUND") + "\ninbound-nonsecure " +
                                bbs.host("C:\\INBOUND") + "\nrunas nobody\n" + execLine +
                                "node 2:5020/2@fidonet - bobsecret\n");
  }
  // Neither --program nor any environment is given, and the working directory is "/". All that the
  // check knows of trq2 has to come from binkd's configuration and the wrapper that it names.
  RunResult check(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {"trq2-check", "--binkd", configPath()};
    args.insert(args.end(), options.begin(), options.end());
    return runProgram(checkTool(), args, "/", {}, 20);
  }

  Bbs bbs;
};

TEST(CheckBinkd, AHealthyChainIsAllOkAndARunAsBinkdStartsItAnswers) {
  if (!host::userNamed("nobody")) GTEST_SKIP() << "this host has no user nobody";
  const BinkdSystem system;
  const auto before = treeSnapshot(system.bbs.dir().path());
  const RunResult r = system.check();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The counts are exact, so a new warning on this healthy system fails the test even though the
  // exit code stays 0.
  EXPECT_TRUE(std::regex_match(lastLine(r.output), std::regex("0 errors, 0 warnings, [0-9]+ OK")))
      << r.output;
  // The SRIF file's name in the exec finding is made from the node in the configuration: net 5020
  // is 139c in hexadecimal and node 2 is 0002, which gives 139c0002.srf.
  for (const std::string& line :
       {"OK  binkd          binkd runs as nobody (runas, " + system.configPath() +
            " line 6), and trq2 with it\n",
        "OK  exec           exec \"" + system.wrapperPath() + " *S\" *.req (" +
            system.configPath() + " line 7) starts trq2: " + system.bbs.host("C:\\TRQ\\trq2") +
            " " + system.bbs.host("C:\\OUTBOUND") + "/139c0002.srf\n",
        std::string("OK  environment    trq2 runs as nobody (uid "),
        "OK  response list  " + system.bbs.host("C:\\OUTBOUND") + ": a writable directory\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  EXPECT_EQ(treeSnapshot(system.bbs.dir().path()), before);

  // binkd's exec line as binkd runs it, through the shell: trq2 answers.
  writeFile(system.bbs.host("C:\\INBOUND\\139c0002.req"), "A.ZIP\r\nNEWS\r\n");
  // The paths in this SRIF file are host paths, without drive letters, unlike those of the
  // CheckTool fixture.
  writeFile(system.bbs.host("C:\\OUTBOUND\\139c0002.srf"),
            "Sysop Bob_Caller\nAKA 2:5020/2@fidonet\nRequestList " +
                system.bbs.host("C:\\INBOUND\\139c0002.req") + "\nResponseList " +
                system.bbs.host("C:\\OUTBOUND\\139c0002.rsp") + "\nRemoteStatus PROTECTED\n");
  // The environment passed is empty, so trq2 can get TESSARAN, TEMP and the drive only from the
  // wrapper's exports.
  const RunResult run = runProgram(
      "/bin/sh",
      {"sh", "-c", system.wrapperPath() + " " + system.bbs.host("C:\\OUTBOUND\\139c0002.srf")}, "/",
      {});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::string> sent =
      crlfLines(readFile(system.bbs.host("C:\\OUTBOUND\\139c0002.rsp")));
  ASSERT_EQ(sent.size(), 3u);  // the report, NEWS1.TXT and A.ZIP
  // The "+" precedes the path of the file to send, given as a host path although the file area is
  // on drive C:.
  EXPECT_EQ(sent[2], "+" + system.bbs.host("C:\\A1\\A.ZIP"));
}

// One fault and the finding it must lead to. The entries use designated initializers, which must
// keep the order of these fields; `options` has a default so that most entries can omit it.
struct BrokenChain {
  const char* what;
  std::function<void(const BinkdSystem&)> change;
  std::vector<std::string> options = {};  // of the check, after --binkd FILE
  int exitCode;
  // It has to match a whole line, not a part of it, which is why many of the expressions end in
  // ".*".
  const char* line;  // a regular expression for a line of the output
};

TEST(CheckBinkd, EachBrokenChainIsNamed) {
  if (!host::userNamed("nobody")) GTEST_SKIP() << "this host has no user nobody";
  const std::vector<BrokenChain> cases = {
      {.what = "SRIF=N while the exec line passes the SRIF file",
       .change = [](const BinkdSystem& s) { s.bbs.configure("ADDRESS=2:5020/1\nSRIF=N\n"); },
       .exitCode = 1,
       .line = "ERROR +binkd +SRIF=N: trq2 wants 5 arguments, but binkd's exec line \".*\" "
               "through its wrapper gives it one argument: every run prints trq2's usage .*"},
      {.what = "a wrapper that sets the environment and starts nothing",
       .change = [](const BinkdSystem& s) { s.wrapper(""); },
       .exitCode = 1,
       .line = "ERROR +exec +.*/trq2-binkd starts no program with the arguments it is given .*"},
      {.what = "a wrapper that starts trq2 through a link in a directory without TRQ.CFG",
       .change =
           [](const BinkdSystem& s) {
             makeDirs(s.bbs.dir() / "bin");
             // A failed ASSERT inside a lambda leaves only the lambda: the failure is recorded,
             // but the loop below still runs the check.
             ASSERT_EQ(
                 ::symlink(s.bbs.host("C:\\TRQ\\trq2").c_str(), (s.bbs.dir() / "bin/trq2").c_str()),
                 0);
             s.wrapper("exec " + s.bbs.dir() / "bin/trq2" + " \"$@\"\n");
           },
       .exitCode = 1,
       .line = "ERROR +TRQ.CFG +trq2 prints \"Warning: configuration file .*/bin/TRQ.CFG not "
               "found\" and runs on the defaults: .*; it does not exist"},
      {.what = "an index that binkd's user cannot read",
       .change =
           [](const BinkdSystem& s) {
             // Mode 0600 keeps the file readable for its owner, who runs the test, but not for
             // nobody. The finding must therefore judge the access of binkd's user, not that of
             // the user who started the check.
             ASSERT_EQ(::chmod(s.bbs.host("C:\\TS\\FILESIDX.TS").c_str(), 0600), 0);
           },
       .exitCode = 1,
       .line =
           "ERROR +FILESIDX.TS +trq2 ends with exit code 2: \\*\\*\\* Error: Tessaran indexfile "
           "C:\\\\TS\\\\FILESIDX.TS not found \\*\\*\\*; it is there, but nobody cannot read "
           "it \\(-rw------- .*\\)"},
      {.what = "a TEMP that does not exist",
       .change = [](const BinkdSystem& s) { std::filesystem::remove(s.bbs.host("C:\\TEMP")); },
       .exitCode = 1,
       .line = "ERROR +TEMP +C:\\\\TEMP \\(.*\\) does not exist: no report packet can be written "
               "there \\(trq2 prints \"Warning: report packet C:\\\\TEMP\\\\[0-9A-F]{8}.PKT can't "
               "be written, no report sent\"\\)"},
      {.what = "a TEMP that binkd's user cannot write",
       .change =
           [](const BinkdSystem& s) {
             // With 0755 nobody can still enter and list the directory but cannot make files in
             // it, so the expected finding differs from that of a missing TEMP.
             ASSERT_EQ(::chmod(s.bbs.host("C:\\TEMP").c_str(), 0755), 0);
           },
       .exitCode = 1,
       .line = "ERROR +TEMP +.* cannot be written: no report packet can be written there .*; "
               "nobody cannot make files in it \\(drwxr-xr-x .*\\)"},
      {.what = "an outbound that binkd's user cannot write",
       .change =
           [](const BinkdSystem& s) {
             ASSERT_EQ(::chmod(s.bbs.host("C:\\OUTBOUND").c_str(), 0755), 0);
           },
       .exitCode = 1,
       .line = "ERROR +response list +.*/OUTBOUND cannot be written: trq2 cannot create the "
               "response list .*"},
      {.what = "an exec line without *S",
       .change =
           [](const BinkdSystem& s) { s.config("exec \"" + s.wrapperPath() + " *F\" *.req\n"); },
       .exitCode = 1,
       .line =
           "ERROR +exec +exec \".*/trq2-binkd \\*F\" \\*.req \\(.*line 7\\) passes no \\*S: .*"},
      {.what = "no exec line for request lists",
       .change = [](const BinkdSystem& s) { s.config(""); },
       .exitCode = 1,
       .line = "ERROR +exec +no exec line handles \\*.req: .*"},
      {.what = "a wrapper that does not export TEMP",
       .change =
           [](const BinkdSystem& s) {
             // TEMP is still assigned in the script but left out of the export line. A shell
             // variable that is not exported does not reach the programs it starts. This is only a
             // warning, so the exit code stays 0.
             s.wrapper("exec " + s.bbs.host("C:\\TRQ\\trq2") + " \"$@\"\n",
                       "export TESSARAN TRQ_DRIVE_C\n");
           },
       .exitCode = 0,
       .line = "WARNING +exec +.*/trq2-binkd sets TEMP but does not export it, so trq2 does not "
               "get it \\(export TEMP\\)"},
      {.what = "a relative TSPATH, from binkd's working directory as --cwd gives it",
       .change = [](const BinkdSystem& s) { s.bbs.configure("ADDRESS=2:5020/1\nTSPATH=TS\n"); },
       .options = {"--cwd", "."},  // replaced by the BBS's directory
       .exitCode = 0,
       .line = "OK +setting +TSPATH=TS\\\\ is relative: trq2 takes it from the mailer's working "
               "directory .*"},
      {.what = "a relative TSPATH, binkd's working directory not known",
       .change = [](const BinkdSystem& s) { s.bbs.configure("ADDRESS=2:5020/1\nTSPATH=TS\n"); },
       .exitCode = 0,
       .line = "WARNING +FILESIDX.TS +trq2 ends with exit code 2: .* \\(judged from this check's "
               "own directory; --cwd DIR names the mailer's\\)"},
  };
  for (const BrokenChain& k : cases) {
    SCOPED_TRACE(k.what);
    // A new system for each case, so that one fault cannot hide or cause the finding of another.
    const BinkdSystem system;
    k.change(system);
    // A copy, because the cases are constant and the directory that replaces "." is known only
    // once the system exists. In the last case no --cwd is given, so a relative TSPATH is taken
    // from "/", where the check runs.
    std::vector<std::string> options = k.options;
    for (std::string& o : options)
      if (o == ".") o = system.bbs.dir().path();
    const RunResult r = system.check(options);
    EXPECT_EQ(r.exitCode, k.exitCode) << r.output;
    bool found = false;
    std::istringstream lines(r.output);
    // One matching line is enough, as a fault may lead to further findings. getline removes the
    // line feed, so the expression need not allow for it.
    for (std::string line; std::getline(lines, line);)
      found = found || std::regex_match(line, std::regex(k.line));
    EXPECT_TRUE(found) << k.line << "\n" << r.output;
  }
}

}  // namespace
}  // namespace trq::test
