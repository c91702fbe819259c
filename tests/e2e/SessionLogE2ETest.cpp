// The activity log of the built program: the header block, appending to an
// existing log, a log that cannot be opened, a fatal error after the header,
// and bad input in TRQ.CFG and the SRIF file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "SessionSupport.h"

namespace trq::test {
namespace {

using namespace std::string_literals;

// Each test sets up an installation, runs the built program on it and checks exit code, console
// output and log file. This pattern stands for the time stamp line, the one part of a log block
// that changes from run to run, and quoted() turns the fixed lines into patterns to join to it.
// Most log checks match the whole file, so a line too many fails as surely as a missing one. Where
// a run has to wait, for a lock or for the delay after a fatal error, it is started on a thread of
// its own.
const std::string kHeader1 =
    R"(--- \d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{4} \d\d:\d\d:\d\d\r\n)";

std::string quoted(const std::string& text) {
  // Puts a backslash before each character with a meaning in a regex; $& in the replacement is the
  // matched character. "2:5/6.0" becomes "2:5/6\.0", so the dot matches only a dot.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

TEST(SessionLog, HeaderBlocksAreAppended) {
  Installation inst;
  inst.configure("LOGFILE=" + inst.path("trq.log") + "\n");
  writeFile(inst.path("trq.log"), "kept from before\r\n");
  RunResult first = inst.run(inst.commandLine(), {{"TZ", "UTC"}});
  EXPECT_EQ(first.exitCode, 0) << first.output;
  std::vector<std::string> args = inst.commandLine();
  // Arguments 2 to 4 are the session status, the address and the system operator. The log shows
  // the name without its quotes and with spaces for the underscores, and keeps the point number
  // .7.
  args[2] = "SECURE";
  args[3] = "1:23/456.7";
  args[4] = "\"Jane_Q_Roe\"";
  RunResult second = inst.run(args, {{"TZ", "UTC"}});
  EXPECT_EQ(second.exitCode, 0) << second.output;

  const std::string log = readFile(inst.path("trq.log"));
  const std::regex expected(quoted("kept from before\r\n") + kHeader1 +
                            quoted("Unsecure session with 2:5/6.0 (sysop: John Doe)\r\n") +
                            kHeader1 +
                            quoted("Secure session with 1:23/456.7 (sysop: Jane Q Roe)\r\n"));
  // regex_match covers the whole log: the old line first, then both blocks in the order of the
  // runs, and nothing after them.
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(SessionLog, HeaderTimeIsTheLocalTimeOfTheRun) {
  Installation inst;
  inst.configure("LOGFILE=" + inst.path("trq.log") + "\n");
  // The clock is read on both sides of the run, since the exact second of the stamp is unknown. If
  // the readings are 100 and 102, the stamps for 100, 101 and 102 are tried.
  time_t before = time(nullptr);
  // With TZ set to UTC the program's local time equals what gmtime_r gives below, whatever the
  // zone of the test machine.
  RunResult r = inst.run(inst.commandLine(), {{"TZ", "UTC"}});
  time_t after = time(nullptr);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string log = readFile(inst.path("trq.log"));
  bool matched = false;
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (time_t t = before; t <= after && !matched; ++t) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char line[64];
    snprintf(line, sizeof line, "--- %02d-%s-%04d %02d:%02d:%02d\r\n", tm.tm_mday,
             months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // True only if the log starts with this line, which it can because the test wrote no log
    // beforehand.
    matched = log.rfind(line, 0) == 0;
  }
  EXPECT_TRUE(matched) << log;
}

TEST(SessionLog, LogThatCannotBeOpenedGivesAWarningOnly) {
  Installation inst;
  const std::string missing = inst.path("no/such/dir/trq.log");
  inst.configure("LOGFILE=" + missing + "\n");
  RunResult r = inst.run(inst.commandLine());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The warning stands between the mode line and the session line, and the run goes on to exit
  // code 0.
  const std::string start = bannerCp437() + "TRQ is operating in command line mode.\n\n" +
                            "WARNING: can't write to logfile " + missing + "\n\n" +
                            "Unsecure session\n\n";
  EXPECT_EQ(r.output.substr(0, start.size()), start);
  // The missing directories of a log path are not created.
  EXPECT_FALSE(fileExists(inst.path("no")));

  // A log held by another run while it appends its block: this run waits
  // for it and then appends its own.
  inst.configure("LOGFILE=" + inst.path("trq.log") + "\n");
  writeFile(inst.path("trq.log"), "held\r\n");
  // Not inherited by the run, which would hold the lock with it.
  int fd = ::open(inst.path("trq.log").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the test fail at once, rather than hang, if the lock can't be had.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // On another thread, because this call doesn't return while the program waits for the lock that
  // the test holds.
  auto run = std::async(std::launch::async, [&] { return inst.run(inst.commandLine()); });
  // Gives the run time to reach the lock. A slower start does not fail the test; the run then just
  // finds the log free.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::close(fd);
  // Comes after the close, which releases the lock; before it, the test would wait for a run that
  // waits for the test.
  r = run.get();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
  const std::string log = readFile(inst.path("trq.log"));
  EXPECT_TRUE(std::regex_match(log, std::regex(quoted("held\r\n") + kHeader1 +
                                               quoted("Unsecure session with 2:5/6.0 (sysop: "
                                                      "John Doe)\r\n"))))
      << log;
}

std::string garbage(size_t n, unsigned seed) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) {
    // The same seed gives the same bytes, so a failure can be repeated. Unsigned overflow wraps by
    // definition. Seed 7 turns into 3429651764, and its bits 16 to 23 give 108, the letter l. The
    // lowest bits are passed over because they repeat after a few steps.
    seed = seed * 1103515245u + 12345u;
    char c = char(seed >> 16);
    bytes += c == '\x1A' ? '\x1B' : c;  // a Ctrl-Z would end the file there
  }
  return bytes;
}

TEST(SessionBadInput, ConfigurationFile) {
  struct Case {
    const char* name;
    std::string before;  // put in front of the installation's own lines
  };
  // The s suffix keeps the text after the first NUL, where a plain literal would end.
  const std::vector<Case> cases = {
      {"100 kB line", "SYSOPNAME=" + std::string(100000, 'x') + "\n"},
      {"binary garbage", garbage(20000, 7) + "\n"},
      {"NUL bytes", "\0\0\0\nSRIF\0=Y\nKEEP\0CHAR=x\n"s},
      {"garbage ending without a line feed", garbage(3000, 11)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Installation inst;
    // The bad text comes first, so the checks below show that the settings after it still count.
    // The added line feed keeps it from running into the first of them. LOGFILE ends at its NUL,
    // so the log must appear under the plain name.
    writeFile(inst.path("TRQ.CFG"), k.before + "\n" + inst.baseConfig() +
                                        "LOGFILE=" + inst.path("trq.log") + "\0 not part of it\n"s);
    RunResult r = inst.run(inst.commandLine());
    // Cut to 2000 bytes to keep a failure message readable.
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(0, 2000);
    const std::string start =
        bannerCp437() + "TRQ is operating in command line mode.\n\n" + "Unsecure session\n\n";
    EXPECT_NE(r.output.find(start), std::string::npos);
    EXPECT_TRUE(fileExists(inst.path("trq.log")));
  }
}

TEST(SessionBadInput, SrifFile) {
  struct Case {
    const char* name;
    std::string srif;
    std::string sysop;  // as the log header shows it
    std::string address;
    bool secure;
  };
  // The long name is cut to 39 characters, yet the status line after it is still read. A NUL ends
  // its line: the name becomes "Jo", "Remote" sets no status so the session stays unsecure, and
  // the address loses its .7 and gets point 0. Without an AKA line the address is 0:0/0.0.
  const std::vector<Case> cases = {
      {"100 kB line", "Sysop " + std::string(100000, 'y') + "\nRemoteStatus PROTECTED\n",
       std::string(39, 'y'), "0:0/0.0", true},
      {"binary garbage", garbage(20000, 3) + "\nSysop John\n", "John", "0:0/0.0", false},
      {"NUL bytes", "Sysop Jo\0hn\nRemote\0Status PROTECTED\nAKA 2:5/6\0.7\n"s, "Jo", "2:5/6.0",
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Installation inst;
    inst.configure("SRIF=Y\nLOGFILE=" + inst.path("trq.log") + "\n");
    writeFile(inst.path("session.srf"), "RequestList " + inst.path("in.req") + "\nResponseList " +
                                            inst.path("out.rsp") + "\n" + k.srif);
    RunResult r = inst.run({inst.path("session.srf")});
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find(k.secure ? "\nSecure session\n\n" : "\nUnsecure session\n\n"),
              std::string::npos);
    const std::string log = readFile(inst.path("trq.log"));
    // "Unsecure" has a small s, so a search for "Secure session" can't match the line of an
    // unsecure one.
    const std::string header2 = std::string(k.secure ? "Secure" : "Unsecure") + " session with " +
                                k.address + " (sysop: " + k.sysop + ")\r\n";
    EXPECT_NE(log.find(header2), std::string::npos) << log.substr(0, 500);
  }
}

// A fatal error after the header ends the block with its line: no phase
// after it runs. Both runs wait their two seconds side by side.
TEST(SessionLog, FatalErrorAfterTheHeaderEndsTheBlock) {
  // One installation for each error: the first loses its index file, the second has a plain file
  // where the path of its response list needs a directory.
  Installation noIndex, noList;
  for (const Installation* inst : {&noIndex, &noList}) {
    inst->configure("LOGFILE=" + inst->path("trq.log") + "\nREPORT=Always\nUPDATECOUNTERS=Y\n");
    writeFile(inst->path("TRQ.TPL"), "Hello\n");
    writeFile(inst->path("my.req"), "NOSUCH.ZIP\r\n");
    // A TEMP directory of its own, so that anything the run leaves in it can be seen at the end.
    makeDirs(inst->path("tmp"));
  }
  ::unlink(noIndex.path("TS/FILESIDX.TS").c_str());
  writeFile(noList.path("plain"), "a file, not a directory");
  auto args = [](const Installation& inst, const std::string& responseList) {
    std::vector<std::string> a = inst.commandLine();
    a[0] = inst.path("my.req");
    a[1] = responseList;
    return a;
  };
  auto run = [&](const Installation& inst, const std::string& responseList) {
    // The arguments are built before the thread starts and moved into it, since responseList may
    // be a temporary. The installation is only referred to and must outlive the future.
    return std::async(std::launch::async, [&inst, a = args(inst, responseList)] {
      return inst.run(a, {{"TEMP", inst.path("tmp")}});
    });
  };
  // Both runs start before either result is fetched, or their delays would add up.
  auto first = run(noIndex, noIndex.path("out.rsp"));
  auto second = run(noList, noList.path("plain/sub/out.rsp"));

  struct Case {
    const Installation& inst;
    RunResult result;
    std::string message;
  };
  // A future gives its result once, so get() is called here and the result kept for the checks.
  const Case cases[] = {
      {noIndex, first.get(),
       "Tessaran indexfile " + noIndex.path("TS") + "\\FILESIDX.TS not found"},
      {noList, second.get(),
       "response file " + noList.path("plain/sub/out.rsp") + " can't be created"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    EXPECT_EQ(k.result.exitCode, 2) << k.result.output;
    const std::string error = "*** Error: " + k.message + " ***";
    EXPECT_NE(k.result.output.find(error + "\n\n[Delaying 2 seconds]\n"), std::string::npos);
    EXPECT_EQ(k.result.output.find("Generating response..."), std::string::npos);
    EXPECT_EQ(k.result.output.find("Updating download log..."), std::string::npos);
    // The block ends with the error line, and the match covers the whole log, so a later phase
    // that logged anything would fail it.
    const std::regex block(
        kHeader1 + quoted("Unsecure session with 2:5/6.0 (sysop: John Doe)\r\n" + error + "\r\n"));
    const std::string log = readFile(k.inst.path("trq.log"));
    EXPECT_TRUE(std::regex_match(log, block)) << log;
    EXPECT_FALSE(fileExists(k.inst.path("TS/DOWNLOAD.LOG")));
    EXPECT_FALSE(fileExists(k.inst.path("my.req"))) << "read and deleted before the error";
  }
  // No packet is left behind for the run whose list could not be written.
  EXPECT_TRUE(std::filesystem::is_empty(noList.path("tmp")));
}

}  // namespace
}  // namespace trq::test
