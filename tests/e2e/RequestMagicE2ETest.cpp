// Magic names served by the built program: the newest file, ties, passwords,
// update times, and the area and description that a magic file gains when
// it also stands in the file base.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RequestSupport.h"

namespace trq::test {
namespace {

// Each test runs the built program against a scratch system and compares what comes back: exit
// code, response list, log, download records or report packet. The fixture writes the
// configuration, the magic list and the files on disk before a test body starts. Resolution then
// sends a table of requests through that one system. The report test configures it again with a
// template and cuts the message text out of the packet to compare it.
const long kJan1 = 1704096000;  // 2024-01-01 08:00 UTC
// 2024-02-15 08:00 UTC, between the other two, so the newest file is never a matter of rounding.
const long kFeb15 = 1707984000;
const long kMar1 = 1709280000;  // 2024-03-01 08:00 UTC

// Gives the time field of a "put" line in Unix seconds, so at(kJan1) is "time=@1704096000".
std::string at(long t) {
  return "time=@" + std::to_string(t);
}

class RequestMagic : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs.configure("MAGIC=C:\\TRQ\\MAGIC.LST\nUPDATECOUNTERS=Y\n");
    // A line holds a name, an optional password after "!", and a path pattern. UTILS and SLASHED
    // lead to the same file by different spellings, and no file is put in the directory of
    // NOWHERE.
    bbs.writeText("C:\\TRQ\\MAGIC.LST",
                  "; magic names of the test system\n"
                  "NEWS C:\\MAGIC\\NEWS*.TXT\n"
                  "TIE C:\\TIE\\*.TXT\n"
                  "SECRET !Sesame C:\\SECRET\\*.ZIP\n"
                  "UTILS C:\\FILES\\UTILS\\UTILS.*\n"
                  "ELSEWHERE C:\\MAGIC\\UTILS.ARJ\n"
                  "LOWER C:\\LOW\\*.TXT\n"
                  "NOWHERE C:\\NOWHERE\\*.ZIP\n"
                  "BARE here.txt\n"
                  "SLASHED c:/files/utils/UTILS.*\n");
    // All the sizes differ, so the size in a log line tells which file was picked: UTILS.ARJ is
    // 12345 bytes in the area and 999 outside it. In C:\TIE the expected A.TXT is written last and
    // 0.TXT sorts first but is older, so neither order of writing nor order of name alone gives
    // the right answer.
    bbs.fileBase(
        "area 3 Utilities\n"
        "dir C:\\FILES\\UTILS\n"
        "listing C:\\FILES\\UTILS\\FILES.BBS\n"
        "file UTILS.ARJ size=12345 : [05] 12345 02-10-24 Archive utilities\n"
        "   | UNARJ and UNZIP in one archive.\n"
        // The newest is neither first nor last in the directory.
        "put C:\\MAGIC\\NEWS0101.TXT size=100 " +
        at(kJan1) + "\n" + "put C:\\MAGIC\\NEWS0301.TXT size=300 " + at(kMar1) + "\n" +
        "put C:\\MAGIC\\NEWS0215.TXT size=215 " + at(kFeb15) + "\n" +
        // The same name as the indexed file, in a directory of no area.
        "put C:\\MAGIC\\UTILS.ARJ size=999\n"
        // Two equally new files after an older one.
        "put C:\\TIE\\0.TXT size=1 " +
        at(kJan1) + "\n" + "put C:\\TIE\\B.TXT size=2 " + at(kMar1) + "\n" +
        "put C:\\TIE\\A.TXT size=3 " + at(kMar1) + "\n" +
        "put C:\\SECRET\\KEY.ZIP size=77\n"
        "put C:\\LOW\\readme.txt size=5\n"
        // In the directory in which the mailer runs the program.
        "put C:\\HERE.TXT size=6\n");
  }
  Bbs bbs;
};

TEST_F(RequestMagic, Resolution) {
  // A case that leaves out downloads still asserts something: the default is an empty list, so a
  // download record would fail it.
  struct Case {
    const char* what;
    std::string requests;
    std::vector<std::string> response;
    std::vector<std::string> log;  // after the header
    std::vector<std::string> downloads = {};
  };
  // The newest match is chosen first and only then held against the update time, which it must
  // exceed: 1709280000 finds nothing, 1709279999 sends NEWS0301.TXT. A password matches as a
  // whole, without regard to case, so "Sesam" is refused.
  const std::vector<Case> cases = {
      {"the newest file", "NEWS\n", {"+C:/MAGIC/NEWS0301.TXT"}, {"Sent: NEWS0301.TXT (300 bytes)"}},
      {"the name in any letter case",
       "news\n",
       {"+C:/MAGIC/NEWS0301.TXT"},
       {"Sent: NEWS0301.TXT (300 bytes)"}},
      {"update time of the newest file: not found, though older files match",
       "NEWS +" + std::to_string(kMar1) + "\n",
       {},
       {"Not found: NEWS"}},
      {"update time a second before the newest file",
       "NEWS +" + std::to_string(kMar1 - 1) + "\n",
       {"+C:/MAGIC/NEWS0301.TXT"},
       {"Sent: NEWS0301.TXT (300 bytes)"}},
      {"equally new files: the first the directory gives",
       "TIE\n",
       {"+C:/TIE/A.TXT"},
       {"Sent: A.TXT (3 bytes)"}},
      {"the password", "SECRET !Sesame\n", {"+C:/SECRET/KEY.ZIP"}, {"Sent: KEY.ZIP (77 bytes)"}},
      {"the password in other letter case",
       "SECRET !sESAME\n",
       {"+C:/SECRET/KEY.ZIP"},
       {"Sent: KEY.ZIP (77 bytes)"}},
      // A refused file is neither sent nor logged, and not "not found".
      {"no password", "SECRET\n", {}, {}},
      {"a wrong password", "SECRET !Sesam\n", {}, {}},
      {"a password where none is needed", "TIE !Sesame\n", {}, {}},
      {"a file that also stands in the file base gains its area",
       "UTILS\n",
       {"+C:/FILES/UTILS/UTILS.ARJ"},
       {"Sent: UTILS.ARJ (12345 bytes)"},
       {"00003 C:\\FILES\\UTILS\\UTILS.ARJ"}},
      {"... also when the pattern is written with slashes and other letter case",
       "SLASHED\n",
       {"+C:/FILES/UTILS/UTILS.ARJ"},
       {"Sent: UTILS.ARJ (12345 bytes)"},
       {"00003 c:/files/utils/UTILS.ARJ"}},
      {"the same name in a directory of no area gains none",
       "ELSEWHERE\n",
       {"+C:/MAGIC/UTILS.ARJ"},
       {"Sent: UTILS.ARJ (999 bytes)"}},
      {"a magic file holds its name against the file base",
       "ELSEWHERE\nUTILS.ARJ\n",
       {"+C:/MAGIC/UTILS.ARJ"},
       {"Sent: UTILS.ARJ (999 bytes)", "Not found: UTILS.ARJ"}},
      {"the name upper-cased, the path in the letter case on disk",
       "LOWER\n",
       {"+C:/LOW/readme.txt"},
       {"Sent: README.TXT (5 bytes)"}},
      {"a directory that does not exist", "NOWHERE\n", {}, {"Not found: NOWHERE"}},
      {"a pattern without a directory: the current one",
       "BARE\n",
       {"+C:/HERE.TXT"},
       {"Sent: HERE.TXT (6 bytes)"}},
  };
  // One system serves all the cases in turn, so a file sent in one case must still be sent in a
  // later one, as NEWS0301.TXT is.
  for (const Case& c : cases) {
    Outcome o = bbs.run(c.requests);
    EXPECT_EQ(o.exitCode, 0) << c.what << "\n" << o.console;
    EXPECT_EQ(o.response, c.response) << c.what;
    // An assertion that ends the test, because begin() + 1 below is undefined on an empty log.
    ASSERT_FALSE(o.log.empty()) << c.what;
    EXPECT_EQ(std::vector<std::string>(o.log.begin() + 1, o.log.end()), c.log) << c.what;
    EXPECT_EQ(o.downloads, c.downloads) << c.what;
  }
}

// The message text of a packet: between the INTL line and the tear line.
std::string messageText(const std::string& packet) {
  const size_t intl = packet.find("\x01INTL ");
  // Searched from the end, so that a similar line within the message would not cut the text short.
  const size_t tear = packet.rfind("--- TRQ/2 v1.13a\r");
  // The prefix makes the comparison fail and puts the whole packet in the failure output.
  if (intl == std::string::npos || tear == std::string::npos) return "(no message) " + packet;
  // Skips the rest of the INTL line with its carriage return. The text keeps its own last one,
  // since the cut falls right before the tear line.
  const size_t start = packet.find('\r', intl) + 1;
  return packet.substr(start, tear - start);
}

std::string entry(const char* name, long size) {
  char text[64];
  // Name, space, size and two spaces make 12 + 1 + 9 + 2 = 24 columns, the indent that the report
  // test expects before a continued description line.
  snprintf(text, sizeof text, "%-12s %9ld  ", name, size);
  return text;
}

TEST_F(RequestMagic, ReportShowsDescriptionsRefusalsAndUpdateTimes) {
  bbs.configure("MAGIC=C:\\TRQ\\MAGIC.LST\nREPORT=Always\n");
  // A line such as "#Sent:" comes out as "Sent:" with a carriage return, and each @ name gives way
  // to its list.
  bbs.writeText("C:\\TRQ\\TRQ.TPL",
                "#Sent:\n@SENTFILES@\n#Refused:\n@BADPASSWORD@\n#Missing:\n@NOTFOUND@\n");
  // One request for each outcome: described, without description, refused, and too old. The
  // refused KEY.ZIP is listed here although the log leaves it out.
  Outcome o = bbs.run("UTILS\nELSEWHERE\nSECRET !bad\nNEWS +" + std::to_string(kMar1) + "\n");
  ASSERT_EQ(o.exitCode, 0) << o.console;
  ASSERT_EQ(o.response, (std::vector<std::string>{"-C:/TEMP/<PKT>", "+C:/FILES/UTILS/UTILS.ARJ",
                                                  "+C:/MAGIC/UTILS.ARJ"}));
  // Must hold before packets[0] is read.
  ASSERT_EQ(o.packets.size(), 1u);
  EXPECT_EQ(messageText(readFile(o.packets[0])),
            "Sent:\r" + entry("UTILS.ARJ", 12345) + "Archive utilities\r" + std::string(24, ' ') +
                " UNARJ and UNZIP in one archive.\r" + entry("UTILS.ARJ", 999) +
                "<no description available>\r"
                "Refused:\r" +
                entry("KEY.ZIP", 77) +
                "<no description available>\r"
                "Missing:\r"
                "NEWS (update request: after 01-Mar-2024)\r");
}

}  // namespace
}  // namespace trq::test
