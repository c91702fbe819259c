// The report packet and its copy: when a report is due, the packet's path and
// name, its header and message fields for every address form, names and
// subjects at their capacities, the copy when the main packet cannot be
// written, and a packet that is put in place only when it is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "PacketReader.h"
#include "SessionPhases.h"
#include "output/ReportPacket.h"
#include "output/ResponseList.h"

namespace trq::test {
namespace {

namespace fs = std::filesystem;

// The arguments stand in the order of the written address: address(5, 6, 7, 8) shows up in the
// kludge lines as 5:6/7 with the point 8.
NetAddress address(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  NetAddress a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  return a;
}

// Every header field of a packet from `from` to `to` written at the time t.
void expectHeaders(const DecodedPacket& p, const NetAddress& from, const NetAddress& to,
                   const host::LocalTime& t) {
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.origNode, from.node);
  EXPECT_EQ(p.destNode, to.node);
  EXPECT_EQ(p.year, t.year);
  // Compared without an adjustment, since the packet and LocalTime both count months from 0:
  // September is 8.
  EXPECT_EQ(p.month, t.month);
  EXPECT_EQ(p.day, t.day);
  EXPECT_EQ(p.hour, t.hour);
  EXPECT_EQ(p.minute, t.minute);
  EXPECT_EQ(p.second, t.second);
  EXPECT_EQ(p.baud, 0);
  EXPECT_EQ(p.packetType, 2);
  EXPECT_EQ(p.origNet, from.net);
  EXPECT_EQ(p.destNet, to.net);
  EXPECT_EQ(p.productCodeLow, 0x00);
  EXPECT_EQ(p.revisionMajor, 0x01);
  EXPECT_EQ(p.password, (std::array<uint8_t, 8>{}));
  // The zones stand in the header twice, here and again in origZone and destZone, and both places
  // must agree.
  EXPECT_EQ(p.qOrigZone, from.zone);
  EXPECT_EQ(p.qDestZone, to.zone);
  EXPECT_EQ(p.auxNet, 0);
  // The same value as the capability word 0x0001 below, with its two bytes swapped; a change to
  // one needs the matching change to the other.
  EXPECT_EQ(p.capabilityValidation, 0x0100);
  EXPECT_EQ(p.productCodeHigh, 0x01);
  EXPECT_EQ(p.revisionMinor, 0x00);
  EXPECT_EQ(p.capabilityWord, 0x0001);
  EXPECT_EQ(p.origZone, from.zone);
  EXPECT_EQ(p.destZone, to.zone);
  EXPECT_EQ(p.origPoint, from.point);
  EXPECT_EQ(p.destPoint, to.point);
  EXPECT_EQ(p.productData, (std::array<uint8_t, 4>{'T', 'R', 'Q', 0}));
  EXPECT_EQ(p.messageType, 2);
  EXPECT_EQ(p.msgOrigNode, from.node);
  EXPECT_EQ(p.msgDestNode, to.node);
  EXPECT_EQ(p.msgOrigNet, from.net);
  EXPECT_EQ(p.msgDestNet, to.net);
  EXPECT_EQ(p.attribute, 0);
  EXPECT_EQ(p.cost, 0);
  // This name is 35 characters long and so fills its field: with the zero byte it takes 36 bytes,
  // the 36 in the size sum of TemplateWithoutText.
  EXPECT_EQ(p.fromName, "Tessaran Request Processor for OS/2");
  EXPECT_EQ(p.tearLine, "--- TRQ/2 v1.13a");
}

// Gives each test a template, an empty TEMP directory, two addresses and one matched file. The
// copy directory is only a name here: ccPacketDir is left unset, so a test that wants a copy has
// to set it. The tests then call preparePacketPath, which picks the name, and writeReport, which
// makes the file under it or under the next free one.
class PacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocate(s);
    s.programDir = dir.path() + "/";
    // The Ctrl-Z ends the template for the report and again for the copy.
    writeFile(dir / "TRQ.TPL",
              "Hello @SYSOPNAME@\n@SENTFILES@\n\x1A"
              "not read\n");
    makeDirs(tmp());
    // TEMP has no separator at its end, which is why the expected packet paths join the name with
    // a backslash, while the tests look for the file under a slash.
    env.variables["TEMP"] = tmp();
    s.settings.localAddress = address(2, 5020, 100, 0);
    s.caller.address = address(2, 5020, 200, 0);
    s.caller.name = "Bob Caller";
    s.settings.sysopName = "Local Sysop";
    addMatch(s, "C:\\FILES\\", "UTILS.ZIP", 1234).description = "Tools";
  }
  std::string tmp() const { return dir / "tmp"; }
  std::string cc() const { return dir / "cc"; }
  DecodedPacket packetAt(const std::string& hostPath) { return decodePacket(readFile(hostPath)); }

  TempDir dir;
  TestEnv env = outputEnv();
  Session s{env};
};

// allGood decides only in the mode ReportOnErrors; the other two modes give the same answer for
// both of its values.
TEST_F(PacketTest, ReportWanted) {
  struct Case {
    ReportMode mode = ReportMode::ReportAlways;
    bool allGood = false;
    bool wanted = false;
  };
  const std::vector<Case> cases = {
      {.mode = ReportMode::ReportAlways, .allGood = true, .wanted = true},
      {.mode = ReportMode::ReportAlways, .allGood = false, .wanted = true},
      {.mode = ReportMode::ReportOnErrors, .allGood = true, .wanted = false},
      {.mode = ReportMode::ReportOnErrors, .allGood = false, .wanted = true},
      {.mode = ReportMode::ReportNever, .allGood = true, .wanted = false},
      {.mode = ReportMode::ReportNever, .allGood = false, .wanted = false},
  };
  for (const Case& c : cases) {
    s.settings.reportMode = c.mode;
    s.outcome.allGood = c.allGood;
    EXPECT_EQ(reportWanted(s.settings, s.outcome), c.wanted) << int(c.mode) << c.allGood;
  }
}

// The main packet goes from the local address to the caller, the copy from the local address to
// itself. So the copy's kludge lines depend on the local address alone, and the caller's point is
// absent from them.
TEST_F(PacketTest, BothPacketsOfTheAddressExamples) {
  struct Case {
    NetAddress local, caller;
    std::vector<std::string> mainKludges, copyKludges;
  };
  // INTL names the destination first and the origin second, both without points. FMPT appears only
  // for an origin with a point other than 0, TOPT only for such a destination: from 5:6/7 point 8
  // to 1:2/3 point 0 there is an FMPT 8 and no TOPT. The last case takes the 16-bit fields to
  // their top, where a signed or narrower number would show.
  const std::vector<Case> cases = {
      {address(5, 6, 7, 8),
       address(1, 2, 3, 0),
       {"INTL 1:2/3 5:6/7", "FMPT 8"},
       {"INTL 5:6/7 5:6/7", "FMPT 8", "TOPT 8"}},
      {address(5, 6, 7, 0),
       address(1, 2, 3, 4),
       {"INTL 1:2/3 5:6/7", "TOPT 4"},
       {"INTL 5:6/7 5:6/7"}},
      {address(65535, 65534, 65533, 65532),
       address(1, 2, 3, 4),
       {"INTL 1:2/3 65535:65534/65533", "FMPT 65532", "TOPT 4"},
       {"INTL 65535:65534/65533 65535:65534/65533", "FMPT 65532", "TOPT 65532"}},
  };
  const host::LocalTime t = env.localTime(*env.clock);
  s.settings.ccPacketDir = cc() + "/";
  makeDirs(cc());
  for (const Case& c : cases) {
    // The clock stands still, so a packet left from the round before would hold the name
    // 3B9ACA00.PKT and push this round's packet to the next number.
    fs::remove_all(tmp());
    fs::remove_all(cc());
    makeDirs(tmp());
    makeDirs(cc());
    s.files.packetPath.clear();
    s.settings.localAddress = c.local;
    s.caller.address = c.caller;
    ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
    // The name is the clock in hexadecimal: 1000000000 is 3B9ACA00. The copy starts one higher, at
    // 3B9ACA01, so the two differ even in one directory.
    EXPECT_EQ(s.files.packetPath.str(), tmp() + "\\3B9ACA00.PKT");
    test::writeReport(s);
    ASSERT_EQ(filesIn(tmp()), std::vector<std::string>{"3B9ACA00.PKT"});
    ASSERT_EQ(filesIn(cc()), std::vector<std::string>{"3B9ACA01.PKT"});
    EXPECT_EQ(s.files.packetPath.str(), tmp() + "\\3B9ACA00.PKT");  // the main packet's, as it is

    // @SYSOPNAME@ in the template stands for the addressee of the main packet, the caller. The
    // copy keeps that text unchanged although its own header is addressed to the local sysop.
    const std::vector<std::string> body = {"Hello Bob Caller", "UTILS.ZIP         1234  Tools"};
    DecodedPacket main = packetAt(tmp() + "/3B9ACA00.PKT");
    expectHeaders(main, c.local, c.caller, t);
    EXPECT_EQ(main.dateText, "09 Sep 01  01:46:40");
    EXPECT_EQ(main.toName, "Bob Caller");
    EXPECT_EQ(main.subject, "Response to your file request");
    EXPECT_EQ(main.kludges, c.mainKludges);
    EXPECT_EQ(main.body, body);

    DecodedPacket copy = packetAt(cc() + "/3B9ACA01.PKT");
    expectHeaders(copy, c.local, c.local, t);
    EXPECT_EQ(copy.dateText, "09 Sep 01  01:46:40");
    EXPECT_EQ(copy.toName, "Local Sysop");
    EXPECT_EQ(copy.subject, "CC of response message to Bob Caller");
    EXPECT_EQ(copy.kludges, c.copyKludges);
    EXPECT_EQ(copy.body, body);
  }
  std::string console;
  // One line for each report, not for each packet: three rounds write six packets and print the
  // line three times.
  for (size_t i = 0; i < cases.size(); ++i) console += "Generating response...\n";
  EXPECT_EQ(env.console, console);
}

// The name is the time as eight upper-case hexadecimal digits, filled up with zeros on the left:
// 43981 is ABCD and gives 0000ABCD.PKT. The date text shows the year in two digits, so 2000
// becomes 00, while the header has all four. As each time gives a name of its own, the directory
// need not be emptied between the rounds.
TEST_F(PacketTest, DateFieldsAndNamesFromTheTime) {
  struct Case {
    uint32_t time;
    std::string name, dateText;
    uint16_t year, month, day, hour, minute, second;
  };
  const std::vector<Case> cases = {
      {1000000000, "3B9ACA00.PKT", "09 Sep 01  01:46:40", 2001, 8, 9, 1, 46, 40},
      {953123696, "38CF8370.PKT", "15 Mar 00  12:34:56", 2000, 2, 15, 12, 34, 56},
      {946684799, "386D437F.PKT", "31 Dec 99  23:59:59", 1999, 11, 31, 23, 59, 59},
      {1704067200, "65920080.PKT", "01 Jan 24  00:00:00", 2024, 0, 1, 0, 0, 0},
      {43981, "0000ABCD.PKT", "01 Jan 70  12:13:01", 1970, 0, 1, 12, 13, 1},
  };
  for (const Case& c : cases) {
    env.clock = c.time;
    s.files.packetPath.clear();
    ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
    EXPECT_EQ(s.files.packetPath.str(), tmp() + "\\" + c.name);
    test::writeReport(s);
    DecodedPacket p = packetAt(tmp() + "/" + c.name);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.dateText, c.dateText);
    EXPECT_EQ(p.year, c.year);
    EXPECT_EQ(p.month, c.month) << "the month is counted from 0";
    EXPECT_EQ(p.day, c.day);
    EXPECT_EQ(p.hour, c.hour);
    EXPECT_EQ(p.minute, c.minute);
    EXPECT_EQ(p.second, c.second);
  }
}

TEST_F(PacketTest, PacketPathFromTemp) {
  struct Case {
    // An entry of nullopt takes the variable away, as the end of this test does. Erasing the entry
    // would not do: outputEnv lets variables that are not set come from the real environment, and
    // the host's own TEMP would be used.
    std::optional<std::string> temp;
    std::string packetPath;  // empty: prepared nowhere
  };
  // A separator at the end of TEMP is kept, whichever of the two it is; only when there is none is
  // a backslash put in.
  const std::string t = tmp();
  const std::vector<Case> cases = {
      {t, t + "\\3B9ACA00.PKT"},
      {t + "/", t + "/3B9ACA00.PKT"},
      {t + "\\", t + "\\3B9ACA00.PKT"},
  };
  for (const Case& c : cases) {
    fs::remove_all(t);
    makeDirs(t);
    env.variables["TEMP"] = c.temp;
    s.files.packetPath.clear();
    ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
    EXPECT_EQ(s.files.packetPath.str(), c.packetPath);
    EXPECT_FALSE(fileExists(t + "/3B9ACA00.PKT")) << "made only when it is written";
  }

  // An empty TEMP names the root directory of the current drive.
  env.variables["TEMP"] = "";
  s.files.packetPath.clear();
  // Only the name is asked for; no report is written, so nothing is tried in a root directory.
  ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  EXPECT_EQ(s.files.packetPath.str(), "\\3B9ACA00.PKT");

  // No TEMP: the full path of the name in the current directory.
  env.variables["TEMP"] = std::nullopt;
  makeDirs(dir / "cwd");
  // The current directory is that of the test environment, so the expected path stays inside the
  // test's own directory. This path is built with slashes, unlike the one from TEMP.
  env.setCurrentDirectory(dir / "cwd");
  s.files.packetPath.clear();
  ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  EXPECT_EQ(s.files.packetPath.str(), dir / "cwd/3B9ACA00.PKT");
}

TEST_F(PacketTest, NamesThatAreTakenMoveToTheNextNumber) {
  writeFile(tmp() + "/3B9ACA00.PKT", "another run's packet");
  writeFile(tmp() + "/3b9aca01.pkt", "and another");  // names compare without case
  // 3B9ACA00 and 3B9ACA01 are taken, so the count from the clock stops at 3B9ACA02. Choosing the
  // name does not reserve it, which is what the second run below relies on.
  ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  EXPECT_EQ(s.files.packetPath.str(), tmp() + "\\3B9ACA02.PKT");

  // A second run in the same second is given the same name: whichever
  // writes its packet first has it, the other takes the next free one, and
  // each caller gets his own report.
  TestEnv env2 = outputEnv();
  // The second run shares the program directory, and so the template, and TEMP with the first, but
  // has its own environment and tables. No match is added to it, so its response list will name a
  // packet and no file.
  Session s2{env2};
  allocate(s2);
  s2.programDir = s.programDir;
  env2.variables["TEMP"] = tmp();
  s2.caller.name = "Other Caller";
  s2.caller.address = address(3, 3, 3, 3);
  ASSERT_TRUE(preparePacketPath(s2.env, s2.settings, s2.programDir, s2.outcome, s2.files));
  EXPECT_EQ(s2.files.packetPath.str(), tmp() + "\\3B9ACA02.PKT");
  s.caller.responseListPath = dir / "one.rsp";
  s2.caller.responseListPath = dir / "two.rsp";
  // Both lists are written while the two sessions still plan the same packet, 3B9ACA02. The name
  // in the first list is outdated once its packet has to move, so publishing must come after the
  // report.
  EXPECT_TRUE(test::writeResponseList(s, true).isOk());
  EXPECT_TRUE(test::writeResponseList(s2, true).isOk());

  // The copy takes the next free name too.
  s2.settings.ccPacketDir = cc() + "/";
  writeFile(cc() + "/3B9ACA01.PKT", "taken");
  // The second session writes first although it chose its name last: it keeps 3B9ACA02, and the
  // first finds that taken and moves to 3B9ACA03. packetPath is brought up to date by writeReport,
  // or the list would name the other caller's report.
  test::writeReport(s2);
  test::writeReport(s);
  EXPECT_EQ(s2.files.packetPath.str(), tmp() + "\\3B9ACA02.PKT");
  EXPECT_EQ(s.files.packetPath.str(), tmp() + "\\3B9ACA03.PKT");
  EXPECT_EQ(readFile(tmp() + "/3B9ACA00.PKT"), "another run's packet");
  EXPECT_EQ(readFile(tmp() + "/3b9aca01.pkt"), "and another");
  EXPECT_EQ(readFile(cc() + "/3B9ACA01.PKT"), "taken");
  EXPECT_EQ(packetAt(tmp() + "/3B9ACA02.PKT").toName, "Other Caller");
  EXPECT_EQ(packetAt(tmp() + "/3B9ACA03.PKT").toName, "Bob Caller");
  DecodedPacket copy = packetAt(cc() + "/3B9ACA02.PKT");
  EXPECT_EQ(copy.error, "");
  EXPECT_EQ(copy.subject, "CC of response message to Other Caller");

  // The response lists name the packets as they are.
  EXPECT_TRUE(test::publishResponseList(s).isOk());
  EXPECT_TRUE(test::publishResponseList(s2).isOk());
  // The list holds host paths: the backslash before the packet's name has become a slash, and
  // C:\FILES\UTILS.ZIP is written without its drive as /FILES/UTILS.ZIP.
  EXPECT_EQ(readFile(dir / "one.rsp"), "-" + tmp() + "/3B9ACA03.PKT\r\n+/FILES/UTILS.ZIP\r\n");
  EXPECT_EQ(readFile(dir / "two.rsp"), "-" + tmp() + "/3B9ACA02.PKT\r\n");
}

// A burst of runs has taken thousands of names after the time, where the
// mailer has not sent them yet and the sysop's tosser not read the copies:
// both packets still get the next free name, found in a few looks. A copy
// that cannot be written at all is warned of.
TEST_F(PacketTest, NamesTakenByABurstAreSkippedInAFewLooks) {
  // With 5000 names taken from 3B9ACA00 on, the first free one is 3B9ADD88 (5000 is 1388 in
  // hexadecimal). The copies are counted from one higher, so theirs is 3B9ADD89.
  constexpr unsigned kTaken = 5000;
  makeDirs(cc());
  char name[16];
  for (unsigned k = 0; k < kTaken; ++k) {
    std::snprintf(name, sizeof name, "%08X.PKT", 1000000000u + k);
    writeFile(tmp() + "/" + name, "");
    std::snprintf(name, sizeof name, "%08X.PKT", 1000000001u + k);
    writeFile(cc() + "/" + name, "");
  }
  // Counts the questions about a path's status, which stand for the looks at names. Everything
  // else behaves as in TestEnv.
  class CountingEnv : public TestEnv {
   public:
    int looks = 0;
    host::PathStatus pathStatus(std::string_view path) override {
      ++looks;
      return TestEnv::pathStatus(path);
    }
  };
  CountingEnv counted;
  // outputEnv returns a plain TestEnv, so the clock and the zone are set here once more.
  counted.clock = 1000000000;
  counted.zone = TestEnv::Zone::Utc;
  counted.variables["TEMP"] = tmp();
  Session run{counted};
  allocate(run);
  run.programDir = s.programDir;
  run.settings.ccPacketDir = cc() + "/";
  run.activityLog.open = true;
  ASSERT_TRUE(preparePacketPath(run.env, run.settings, run.programDir, run.outcome, run.files));
  std::snprintf(name, sizeof name, "%08X.PKT", 1000000000u + kTaken);
  EXPECT_EQ(run.files.packetPath.str(), tmp() + "\\" + name);
  test::writeReport(run);
  EXPECT_EQ(run.files.packetPath.str(), tmp() + "\\" + name);
  EXPECT_EQ(packetAt(tmp() + "/" + name).error, "");
  std::snprintf(name, sizeof name, "%08X.PKT", 1000000001u + kTaken);
  // The caller's name was not set in this session, so the subject shows the one a session starts
  // with. A name set to empty stays empty, as NamesAndSubjectsAtEveryCapacity shows.
  EXPECT_EQ(packetAt(cc() + "/" + name).subject, "CC of response message to Sysop");
  EXPECT_EQ(counted.console, "Generating response...\n");
  // The limit covers the choice of the path and the writing of both packets. Trying one name after
  // the other would need more than 5000 looks for a single packet.
  EXPECT_LT(counted.looks, 120);

  // This directory does not exist. The copy's failure is only a warning, with the same text on the
  // console and in the activity log, and the caller's packet brings no warning of its own.
  run.settings.ccPacketDir = dir / "nocc/";
  counted.console.clear();
  test::writeReport(run);
  const std::string warning =
      "Warning: the copy of the report could not be written in " + dir / "nocc/\n";
  EXPECT_EQ(counted.console, "Generating response...\n" + warning);
  EXPECT_EQ(run.activityLog.lines, warning);
}

// The field takes 127 characters. The two directory names differ by one letter, so that the packet
// paths are exactly 127 and 128 long.
TEST_F(PacketTest, PacketPathLongerThanItsField) {
  // With a test directory of 40 characters, fixed is 54, and the names below get 73 and 74
  // letters: 40 + 1 + 73 + 1 + 12 is 127. The test directory's path may have at most 112
  // characters, or there is no letter left for the shorter name and the unsigned subtraction can
  // wrap around.
  const size_t fixed = dir.path().size() + 1 + 1 + 12;  // "/", "\", the name
  const std::string fits = dir / std::string(127 - fixed, 'a');
  const std::string tooLong = dir / std::string(128 - fixed, 'b');
  makeDirs(fits);
  makeDirs(tooLong);

  env.variables["TEMP"] = fits;
  ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  EXPECT_EQ(s.files.packetPath.size(), 127u);
  EXPECT_EQ(env.console, "");

  s.files.packetPath.clear();
  env.variables["TEMP"] = tooLong;
  EXPECT_FALSE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  // A path that does not fit is dropped as a whole; a shortened one would name some other file.
  EXPECT_TRUE(s.files.packetPath.empty());
  EXPECT_EQ(env.console,
            "Warning: packet path " + tooLong + "\\3B9ACA00.PKT too long, packet not written\n");
  EXPECT_EQ(filesIn(tooLong), std::vector<std::string>{});

  // The report then writes no packet for the caller; a copy directory whose
  // path is too long is refused the same way.
  env.console.clear();
  // The slash at the end takes the place of the backslash, so the copy's path is 128 characters
  // long as well. The single warning expected below is the copy's: with packetPath empty, the main
  // packet is not tried again. The copy still counts from 3B9ACA01.
  s.settings.ccPacketDir = tooLong + "/";
  test::writeReport(s);
  EXPECT_EQ(env.console, "Generating response...\nWarning: packet path " + tooLong +
                             "/3B9ACA01.PKT too long, packet not written\n");
  EXPECT_EQ(filesIn(tooLong), std::vector<std::string>{});
}

TEST_F(PacketTest, TemplateMissingOrNoReportDue) {
  fs::remove(dir / "TRQ.TPL");
  EXPECT_FALSE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  test::writeReport(s);
  // The two calls give one warning between them, and "Generating response..." is not printed, so
  // the template is looked for before that line.
  EXPECT_EQ(env.console, "Warning: template file " + dir.path() + "/TRQ.TPL not found\n");
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{});

  // No report due: nothing at all, even without a template.
  for (auto [mode, allGood] : std::vector<std::pair<ReportMode, bool>>{
           {ReportMode::ReportOnErrors, true}, {ReportMode::ReportNever, false}}) {
    env.console.clear();
    s.settings.reportMode = mode;
    s.outcome.allGood = allGood;
    // A copy directory is set on purpose: when no report is due there must be no copy either, and
    // the directory must not be made.
    s.settings.ccPacketDir = cc() + "/";
    EXPECT_FALSE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
    test::writeReport(s);
    EXPECT_EQ(env.console, "");
    EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(cc()));
  }

  // A template that is gone by the time the packet is written: no packet
  // (the response list then names none).
  s.settings.reportMode = ReportMode::ReportAlways;
  // Without a copy directory only the main packet is left to look at. allGood is still false from
  // the loop, which ReportAlways does not heed.
  s.settings.ccPacketDir.clear();
  writeFile(dir / "TRQ.TPL", "x\n");
  env.console.clear();
  ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{});
  fs::remove(dir / "TRQ.TPL");
  test::writeReport(s);
  EXPECT_EQ(env.console, "Warning: template file " + dir.path() + "/TRQ.TPL not found\n");
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{});
  EXPECT_TRUE(s.files.packetPath.empty());
}

TEST_F(PacketTest, CopyWrittenWhenTheMainPacketCannotBe) {
  env.variables["TEMP"] = dir / "missing";
  // The backslash at the end serves as the separator, and the copy is found under the host's slash
  // below.
  s.settings.ccPacketDir = cc() + "\\";
  makeDirs(cc());
  s.activityLog.open = true;
  EXPECT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome,
                                s.files));  // named; it cannot be made when it is written
  test::writeReport(s);
  // The response list names the packet, so the console and the log say
  // that the mailer finds none there.
  const std::string warning = "Warning: report packet " + dir.path() +
                              "/missing\\3B9ACA00.PKT can't be written, no "
                              "report sent\n";
  EXPECT_EQ(env.console, "Generating response...\n" + warning);
  EXPECT_EQ(s.activityLog.lines, warning);
  // The path is emptied once the packet has failed, and the copy is written all the same, under
  // the number it would have had beside a main packet.
  EXPECT_TRUE(s.files.packetPath.empty());
  ASSERT_EQ(filesIn(cc()), std::vector<std::string>{"3B9ACA01.PKT"});
  EXPECT_EQ(packetAt(cc() + "/3B9ACA01.PKT").toName, "Local Sysop");

  // ccPacketDir empty: exactly one packet.
  fs::remove_all(cc());
  s.settings.ccPacketDir.clear();
  env.variables["TEMP"] = tmp();
  s.files.packetPath.clear();
  ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  test::writeReport(s);
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{"3B9ACA00.PKT"});
  EXPECT_FALSE(fs::exists(cc()));
}

// The name fields take 35 characters and a zero byte. The lengths go from an empty name over both
// sides of that limit, 34, 35 and 36, up to 39. Only the packet's name fields are cut; the body
// and the copy's subject keep all 39.
TEST_F(PacketTest, NamesAndSubjectsAtEveryCapacity) {
  s.settings.ccPacketDir = cc() + "/";
  for (size_t n : {0u, 1u, 34u, 35u, 36u, 38u, 39u}) {
    fs::remove_all(tmp());
    fs::remove_all(cc());
    makeDirs(tmp());
    makeDirs(cc());
    const std::string caller(n, 'c');
    const std::string sysop(n, 's');
    s.caller.name = caller;
    s.settings.sysopName = sysop;
    s.files.packetPath.clear();
    ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
    test::writeReport(s);
    DecodedPacket main = packetAt(tmp() + "/3B9ACA00.PKT");
    DecodedPacket copy = packetAt(cc() + "/3B9ACA01.PKT");
    EXPECT_EQ(main.error, "") << n;
    EXPECT_EQ(copy.error, "") << n;
    EXPECT_EQ(main.toName, caller.substr(0, 35)) << n;
    EXPECT_EQ(copy.toName, sysop.substr(0, 35)) << n;
    EXPECT_EQ(main.body[0], "Hello " + caller) << "the text keeps the whole name";
    EXPECT_EQ(copy.subject, "CC of response message to " + caller);
    // The text before the name has 26 characters, so the longest subject here has 26 + 39 = 65
    // and, with its zero byte, stays within 72.
    EXPECT_LT(copy.subject.size(), 72u);
  }
}

TEST_F(PacketTest, TemplateWithoutText) {
  // Neither line reaches the message: one starts with a semicolon, the other with an asterisk. The
  // packet is still written, with its kludge lines and the last line alone.
  writeFile(dir / "TRQ.TPL", ";only a comment\n*not sent\n");
  s.settings.localAddress = address(5, 6, 7, 8);
  s.caller.address = address(1, 2, 3, 4);
  ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
  test::writeReport(s);
  const std::string bytes = readFile(tmp() + "/3B9ACA00.PKT");
  DecodedPacket p = decodePacket(bytes);
  EXPECT_EQ(p.error, "");
  // The literal is split after \x01 because a hexadecimal escape takes in all the hex digits that
  // follow: in "\x01FMPT" the F would become part of the character. The T of TOPT is no such digit
  // and can follow directly.
  EXPECT_EQ(p.text,
            "\x01INTL 1:2/3 5:6/7\r\x01"
            "FMPT 8\r\x01TOPT 4\r--- TRQ/2 v1.13a\r");
  // The fields in order: packet header, message header, date with its zero byte (19 + 1), "Bob
  // Caller" (10 + 1), the sender's name (35 + 1), the subject (29 + 1), the text, and three zero
  // bytes. One of those ends the text and two end the packet. With the 51 bytes of text above this
  // makes 223.
  EXPECT_EQ(bytes.size(), 58 + 14 + 20 + 11 + 36 + 30 + p.text.size() + 3);
  EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string(3, '\0'));
}

// A packet that cannot be written whole never gets a packet's name, and
// nothing of it is left; the copy likewise.
TEST_F(PacketTest, PacketThatIsNotWholeIsNotPutInPlace) {
  s.settings.ccPacketDir = cc() + "/";
  // The faults touch only files ending in .tmp: a packet is written under such a name first and
  // gets its .PKT name when it is complete. Faults on other files would test something else.
  auto temporaries = [](std::string_view path) { return path.ends_with(".tmp"); };
  struct Case {
    const char* what;
    FileFaults faults;
  };
  // The last case lets the writes succeed and fails only the flush, so a packet may be put in
  // place only after its flush has succeeded too.
  const std::vector<Case> cases = {
      {"write error", {.appliesTo = temporaries, .writesFailAfter = 100}},
      {"disk full", {.appliesTo = temporaries, .spaceLeft = 0}},
      {"written out to no disk", {.appliesTo = temporaries, .flushFails = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp());
    fs::remove_all(cc());
    makeDirs(tmp());
    makeDirs(cc());
    env.faults = c.faults;
    // packetPath needs no clearing here, since the failed report of the round before has left it
    // empty.
    ASSERT_TRUE(preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files));
    test::writeReport(s);
    EXPECT_TRUE(s.files.packetPath.empty());
    // Both directories must be empty, which rules out a leftover .tmp file as well as a packet.
    EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{});
    EXPECT_EQ(filesIn(cc()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace trq::test
