// The response list written by the built program: its prefixes and packet
// line, the host paths in the letter case found on disk, the directories of
// its path, the fatal error when it cannot be created, and the warning when
// the report packet it names cannot be.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "RequestSupport.h"

namespace trq::test {
namespace {

const char* const kFileBase =
    "area 1\ndir C:\\FILES\nlisting C:\\FILES\\FILES.BBS\n"
    "file KEEP.ZIP size=10 : A file to keep\n"
    "area 2\ndir C:\\CDROM\nlisting C:\\CDROM\\FILES.BBS\ncopylocal\n"
    "file COPY.ZIP size=20 : A file of the CD-ROM\n"
    "mkdir C:\\LOCAL\n";

TEST(RequestResponse, PrefixesAndPacketLine) {
  struct Case {
    const char* what;
    std::string config;
    std::string requests;
    std::vector<std::string> response;
    bool withTemplate = true;
  };
  const std::vector<Case> cases = {
      {"keep and erase marks",
       "",
       "KEEP.ZIP\nCOPY.ZIP\n",
       {"+C:/FILES/KEEP.ZIP", "-C:/LOCAL/COPY.ZIP"}},
      {"PREPENDPLUS=N: a local copy keeps its erase mark",
       "PREPENDPLUS=N\n",
       "KEEP.ZIP\nCOPY.ZIP\n",
       {"C:/FILES/KEEP.ZIP", "-C:/LOCAL/COPY.ZIP"}},
      {"other marks; the packet line first, with the erase mark",
       "KEEPCHAR==\nERASECHAR=^\nREPORT=Always\n",
       "KEEP.ZIP\nCOPY.ZIP\n",
       {"^C:/TEMP/<PKT>", "=C:/FILES/KEEP.ZIP", "^C:/LOCAL/COPY.ZIP"}},
      {"REPORT=Errors when all went well: no packet",
       "REPORT=Errors\n",
       "KEEP.ZIP\n",
       {"+C:/FILES/KEEP.ZIP"}},
      {"REPORT=Errors and a name not found: the packet",
       "REPORT=Errors\n",
       "KEEP.ZIP\nNOSUCH.ZIP\n",
       {"-C:/TEMP/<PKT>", "+C:/FILES/KEEP.ZIP"}},
      {"REPORT=Errors and a file over the limit: the packet",
       "REPORT=Errors\nMAXFILES=1\n",
       "KEEP.ZIP\nCOPY.ZIP\n",
       {"-C:/TEMP/<PKT>", "+C:/FILES/KEEP.ZIP"}},
      {"no template: no packet line",
       "REPORT=Always\n",
       "KEEP.ZIP\n",
       {"+C:/FILES/KEEP.ZIP"},
       false},
      {"a file over the limit: its copy is not listed",
       "MAXFILES=1\n",
       "KEEP.ZIP\nCOPY.ZIP\n",
       {"+C:/FILES/KEEP.ZIP"}},
      {"no local directory: the original, to be kept",
       "COPYLOCAL=C:\\NOLOCAL\n",
       "KEEP.ZIP\nCOPY.ZIP\n",
       {"+C:/FILES/KEEP.ZIP", "+C:/CDROM/COPY.ZIP"}},
      {"nothing to send, no report: an empty list", "", "NOSUCH.ZIP\n", {}},
      {"nothing to send, a report: the packet line alone",
       "REPORT=Always\n",
       "NOSUCH.ZIP\n",
       {"-C:/TEMP/<PKT>"}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.configure("COPYLOCAL=C:\\LOCAL\n" + c.config);
    bbs.fileBase(kFileBase);
    if (c.withTemplate) bbs.writeText("C:\\TRQ\\TRQ.TPL", "@SENTFILES@\n");
    Outcome o = bbs.run(c.requests);
    EXPECT_EQ(o.exitCode, 0) << c.what << "\n" << o.console;
    EXPECT_TRUE(o.responseExists) << c.what;
    EXPECT_EQ(o.response, c.response) << c.what;
    // The packet named in the list has been written.
    for (const std::string& packet : o.packets) EXPECT_GT(readFile(packet).size(), 72u) << c.what;
    // The local directory holds the copies that are listed, and no others.
    std::vector<std::string> copies;
    for (const std::string& line : o.response)
      if (line.find("C:/LOCAL/") == 1) copies.push_back(line.substr(10));
    EXPECT_EQ(filesIn(bbs.host("C:\\LOCAL")), copies) << c.what;
    EXPECT_TRUE(fileExists(bbs.host("C:\\CDROM\\COPY.ZIP"))) << c.what;
    const bool warned =
        o.console.find("Warning: template file C:\\TRQ\\TRQ.TPL not found\n") != std::string::npos;
    EXPECT_EQ(warned, !c.withTemplate) << c.what;
  }
}

TEST(RequestResponse, HostPathsInTheLetterCaseOnDisk) {
  Bbs bbs;
  bbs.configure("UPDATECOUNTERS=Y\n");
  makeDirs(bbs.host("C:\\files\\Utils"));
  bbs.fileBase(
      // Found on disk without regard to letter case.
      "area 1\ndir C:\\FILES\\UTILS\nlisting C:\\FILES\\UTILS\\FILES.BBS\n"
      "file UTILS.ARJ disk=utils.Arj size=10 : Tools\n"
      // A directory that ends in a backslash: two in a row before the name.
      "area 2\ndir C:\\NODELIST\\\nlisting C:\\NODELIST\\FILES.BBS\n"
      "file NODELIST.Z17 size=20 : Nodelist\n");
  Outcome o = bbs.run("utils.arj\nNODELIST.Z17\n");
  EXPECT_EQ(o.exitCode, 0) << o.console;
  EXPECT_EQ(o.response,
            (std::vector<std::string>{"+C:/files/Utils/utils.Arj", "+C:/NODELIST/NODELIST.Z17"}));
  // The logs keep the names as the file base gives them.
  EXPECT_EQ(o.log, (std::vector<std::string>{
                       "Unsecure session with 2:5020/2.0 (sysop: Bob Q Caller)",
                       "Sent: UTILS.ARJ (10 bytes)", "Sent: NODELIST.Z17 (20 bytes)"}));
  EXPECT_EQ(o.downloads, (std::vector<std::string>{"00001 C:\\FILES\\UTILS\\UTILS.ARJ",
                                                   "00002 C:\\NODELIST\\\\NODELIST.Z17"}));
}

TEST(RequestResponse, DirectoriesOfItsPathAreCreated) {
  struct Case {
    std::string path;  // as the SRIF file names it
    std::string host;  // relative to the scratch drive
  };
  const std::vector<Case> cases = {
      {"C:\\OUT\\NEW\\RESP.LST", "OUT/NEW/RESP.LST"},
      {"C:/OUT2/NEW/RESP.LST", "OUT2/NEW/RESP.LST"},
      {"C:\\OUTBOUND\\DEEP\\ER\\STILL\\R.RSP", "OUTBOUND/DEEP/ER/STILL/R.RSP"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.fileBase(kFileBase);
    Call call;
    call.requests = "KEEP.ZIP\n";
    call.responsePath = c.path;
    Outcome o = bbs.run(call);
    EXPECT_EQ(o.exitCode, 0) << c.path << "\n" << o.console;
    EXPECT_EQ(readFile(bbs.dir() / c.host), "+" + bbs.dir().path() + "/FILES/KEEP.ZIP\r\n")
        << c.path;
  }
  // A host path, as binkd passes it.
  Bbs bbs;
  bbs.fileBase(kFileBase);
  Call call;
  call.requests = "KEEP.ZIP\n";
  call.responsePath = bbs.dir() / "spool/outbound/139c0002.rsp";
  Outcome o = bbs.run(call);
  EXPECT_EQ(o.exitCode, 0) << o.console;
  EXPECT_EQ(o.response, std::vector<std::string>{"+C:/FILES/KEEP.ZIP"});
}

TEST(RequestResponse, SameFileReplacesTheRequestList) {
  Bbs bbs;
  bbs.configure("SRIF=N\nSAMEFILE=Y\n");
  bbs.fileBase(kFileBase);
  const std::string list = bbs.host("C:\\INBOUND\\LIST.REQ");
  writeFile(list, "KEEP.ZIP\r\nNOSUCH.ZIP\r\n");
  RunResult r = runProgram(
      trq2Binary(),
      {"C:\\TRQ\\trq2", "C:\\INBOUND\\LIST.REQ", "UNSECURE", "2:5020/2", "\"Bob_Q_Caller\""},
      bbs.dir().path(), bbs.environment);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readFile(list), "+" + bbs.dir().path() + "/FILES/KEEP.ZIP\r\n");
}

// The fatal error of the response list. Both runs take their two seconds at
// the same time.
TEST(RequestResponse, CannotBeCreatedIsFatal) {
  const std::string path = "C:\\PLAIN\\SUB\\RESP.LST";  // C:\PLAIN is a file
  struct Case {
    const char* what;
    std::string dailyBefore;  // TRQTODAY.DAT before the run; "-": none
  };
  const Day d = today();
  const std::string todays = dailyHeader(d.day, d.month, d.year, 2) +
                             dailyRecord(1, 1, 1, 0, 4, 400) + dailyRecord(2, 5020, 2, 0, 1, 1000);
  const std::vector<Case> cases = {{"today's totals exist", todays}, {"no totals yet", "-"}};
  std::vector<std::unique_ptr<Bbs>> bbses;
  std::vector<Outcome> outcomes(cases.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i) {
    bbses.push_back(std::make_unique<Bbs>());
    Bbs& bbs = *bbses.back();
    bbs.configure(
        "AVOIDMULTI=Y\nUPDATECOUNTERS=Y\nREPORT=Always\nCOPYLOCAL=C:\\LOCAL\nMAXFILES=5\n");
    bbs.writeText("C:\\TRQ\\TRQ.TPL", "@SENTFILES@\n");
    bbs.fileBase(kFileBase);
    writeFile(bbs.host("C:\\PLAIN"), "a file, not a directory");
    if (cases[i].dailyBefore != "-") writeFile(bbs.dailyTotalsPath(), cases[i].dailyBefore);
    threads.emplace_back([&path, &outcome = outcomes[i], target = &bbs] {
      Call call;
      call.requests = "KEEP.ZIP\nCOPY.ZIP\n";
      call.responsePath = path;
      outcome = target->run(call);
    });
  }
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Bbs& bbs = *bbses[i];
    const Outcome& o = outcomes[i];
    EXPECT_EQ(o.exitCode, 2) << c.what;
    const std::string error = "*** Error: response file " + path + " can't be created ***";
    EXPECT_NE(o.console.find("Scanning filebase...\n" + error + "\n\n[Delaying 2 seconds]\n"),
              std::string::npos)
        << c.what << "\n"
        << o.console;
    EXPECT_EQ(o.console.find("Generating response..."), std::string::npos) << c.what;
    EXPECT_FALSE(o.responseExists) << c.what;
    // The block ends in the error line: no sent lines, no final lines.
    EXPECT_EQ(o.log, (std::vector<std::string>{
                         "Unsecure session with 2:5020/2.0 (sysop: Bob Q Caller)", error}))
        << c.what;
    // The caller is not charged for the file it was never sent.
    const std::string daily = bbs.dailyTotals();
    if (c.dailyBefore == "-")
      EXPECT_LT(daily.size(), 8u + 14u) << c.what << ": a record was stored";
    else
      EXPECT_EQ(daily, c.dailyBefore) << c.what;
    // No download counted, no local copy left behind.
    EXPECT_FALSE(fileExists(bbs.host("C:\\TS\\DOWNLOAD.LOG"))) << c.what;
    EXPECT_EQ(filesIn(bbs.host("C:\\LOCAL")), std::vector<std::string>{}) << c.what;
  }
}

// A report was due, but the run ends before any packet is written: nothing
// is left in C:\TEMP that no one would ever send or remove.
TEST(RequestResponse, FatalErrorLeavesNoPacketBehind) {
  Bbs bbs;
  bbs.configure("REPORT=Always\n");
  bbs.writeText("C:\\TRQ\\TRQ.TPL", "@SENTFILES@\n");
  bbs.fileBase(kFileBase);
  writeFile(bbs.host("C:\\PLAIN"), "a file, not a directory");
  Call call;
  call.requests = "KEEP.ZIP\n";
  call.responsePath = "C:\\PLAIN\\RESP.LST";
  Outcome o = bbs.run(call);
  EXPECT_EQ(o.exitCode, 2) << o.console;
  std::string left;
  for (const std::string& name : filesIn(bbs.host("C:\\TEMP")))
    left += " " + name + " (" + std::to_string(readFile(bbs.host("C:\\TEMP\\" + name)).size()) +
            " bytes)";
  EXPECT_EQ(left, "") << "C:\\TEMP holds what the run reserved for its packet";
}

// A report is due, and TEMP does not exist: the files are sent all the
// same, the response list names no packet, and the console and the
// activity log say that the report is not sent.
TEST(RequestResponse, AReportPacketThatCannotBeWrittenIsTold) {
  Bbs bbs;
  bbs.configure("REPORT=Always\n");
  bbs.writeText("C:\\TRQ\\TRQ.TPL", "@SENTFILES@\n");
  bbs.fileBase(kFileBase);
  bbs.environment["TEMP"] = "C:\\NOTEMP";
  const Outcome o = bbs.run("KEEP.ZIP\n");
  ASSERT_EQ(o.exitCode, 0) << o.console;
  EXPECT_EQ(o.response, std::vector<std::string>{"+C:/FILES/KEEP.ZIP"});
  const std::regex warning(
      "Warning: report packet C:\\\\NOTEMP\\\\[0-9A-F]{8}\\.PKT can't be written, no report sent");
  EXPECT_TRUE(std::regex_search(o.console, warning)) << o.console;
  ASSERT_GE(o.log.size(), 2u);
  EXPECT_TRUE(std::regex_match(o.log[1], warning)) << o.log[1];
  EXPECT_EQ(o.log.back(), "Sent: KEEP.ZIP (10 bytes)");
}

}  // namespace
}  // namespace trq::test
