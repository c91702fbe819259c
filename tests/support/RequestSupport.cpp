// Whole runs of the built program against a file base stated readably (see
// RequestSupport.h).
#include "RequestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <thread>

namespace trq::test {

namespace {

// Expects lines that end in a bare LF; a CR already there would be doubled.
std::string withCRLF(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Measures through readFile(), so the sizes that prepare() notes are valid offsets into the texts
// that collect() reads later.
size_t fileSize(const std::string& path) {
  return readFile(path).size();
}

std::string le16(unsigned v) {
  // Low byte first, always two bytes, zero bytes included: 1995 (0x07CB) gives CB 07. Higher bits
  // are dropped.
  return {char(v & 0xff), char((v >> 8) & 0xff)};
}

Day dayOf(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  return {unsigned(tm.tm_mday), unsigned(tm.tm_mon), unsigned(tm.tm_year + 1900)};
}

}  // namespace

Bbs::Bbs() {
  // The directories come first, since the files written below and by configure() lie in them.
  for (const char* d : {"TRQ", "TS", "INBOUND", "OUTBOUND", "TEMP"}) makeDirs(dir_ / d);
  writeFile(host("C:\\TS\\FILESIDX.TS"), "");
  writeFile(host("C:\\TS\\FILECFG.TES"), "");
  environment = {{"TRQ_DRIVE_C", dir_.path()}, {"TZ", "UTC"}, {"TEMP", "C:\\TEMP"}};
  // Gives a test that never calls configure() a complete configuration.
  configure("");
}

// "C:\TS\DOWNLOAD.LOG" becomes the scratch directory followed by "/TS/DOWNLOAD.LOG". A path
// without a drive or a leading separator is taken from the root of the drive, and letter case is
// kept.
std::string Bbs::host(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;  // a host path already
  std::string rest = path;
  if (rest.size() >= 2 && (rest[0] == 'C' || rest[0] == 'c') && rest[1] == ':') rest.erase(0, 2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
  return dir_.path() + rest;
}

std::string Bbs::baseConfig() {
  return "SRIF=Y\n"
         "TSPATH=C:\\TS\n"
         "LOGFILE=C:\\TRQ\\TRQ.LOG\n"
         "REPORT=Never\n";
}

void Bbs::configure(const std::string& extraLines) const {
  // The file is written whole, so a second call drops the extra lines of the first. The extra
  // lines follow the base ones in order to override them.
  writeFile(host("C:\\TRQ\\TRQ.CFG"), withCRLF(baseConfig() + extraLines));
}

void Bbs::fileBase(const std::string& description) const {
  const std::string path = dir_ / "filebase.txt";
  writeFile(path, description);
  // The tool gets the same environment as the runs and so works on the same scratch drive.
  RunResult r = runProgram(fileBaseTool(), {fileBaseTool(), "-q", path}, dir_.path(), environment);
  EXPECT_EQ(r.exitCode, 0) << "trq2-filebase: " << r.output << "\n" << description;
}

void Bbs::writeText(const std::string& path, const std::string& lines) const {
  writeFile(host(path), withCRLF(lines));
}

Bbs::Prepared Bbs::prepare(const Call& call) const {
  const std::string requestList = "C:\\INBOUND\\" + call.tag + ".REQ";
  const std::string srif = "C:\\OUTBOUND\\" + call.tag + ".SRF";
  const std::string response =
      call.responsePath.empty() ? "C:\\OUTBOUND\\" + call.tag + ".RSP" : call.responsePath;
  writeFile(host(requestList), withCRLF(call.requests));
  // As binkd writes it: lines end in LF, the domain follows the address.
  writeFile(host(srif), "Sysop " + call.caller.name + "\nAKA " + call.caller.address +
                            "@fidonet\nBaud 115200\nTime -1\nRequestList " + requestList +
                            "\nResponseList " + response + "\nRemoteStatus " +
                            (call.caller.secure ? "PROTECTED" : "UNPROTECTED") +
                            "\nSystemStatus LISTED\nSessionType OTHER\n");
  Prepared p;
  p.responseHost = host(response);
  // A list left by an earlier call with the same tag would otherwise pass for the response of this
  // run.
  std::remove(p.responseHost.c_str());
  // Both sizes must be taken before the program starts; collect() treats everything beyond them as
  // added by the run.
  p.logBefore = fileSize(host("C:\\TRQ\\TRQ.LOG"));
  p.downloadsBefore = fileSize(host("C:\\TS\\DOWNLOAD.LOG"));
  // The first argument is the name the program sees itself started under, a path on the scratch
  // drive, while the caller passes the binary to execute separately.
  p.args = {"C:\\TRQ\\trq2", srif};
  return p;
}

Outcome Bbs::collect(const Prepared& p, const RunResult& result) const {
  Outcome o;
  o.exitCode = result.exitCode;
  o.console = result.output;
  o.responseExists = fileExists(p.responseHost);
  o.responseBytes = readFile(p.responseHost);
  if (!o.responseBytes.empty()) {
    EXPECT_EQ(o.responseBytes.substr(o.responseBytes.size() - 2), "\r\n")
        << "the response list's last line has no CR LF";
  }
  static const std::regex packetName("/[0-9A-F]{8}\\.PKT$");
  // Each line is a copy because it is rewritten below. With the scratch directory "/T",
  // "+/T/OUTBOUND/0012ABCD.PKT" adds "/T/OUTBOUND/0012ABCD.PKT" to the packets and
  // "+C:/OUTBOUND/<PKT>" to the response.
  for (std::string line : crlfLines(o.responseBytes)) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << "a line feed without CR: " << line;
    const size_t at = line.find(dir_.path());
    if (std::regex_search(line, packetName))
      o.packets.push_back(line.substr(at == 0 || at == std::string::npos ? 0 : 1));
    // Only a path at the start or behind one leading character is shortened. When the directory
    // does not occur, at is npos and the test fails as well. The packet's host path has to be
    // taken before this.
    if (at <= 1) line.replace(at, dir_.path().size(), "C:");
    line = std::regex_replace(line, packetName, "/<PKT>");
    o.response.push_back(line);
  }

  const std::string log = activityLog();
  if (log.size() > p.logBefore) {
    // Relies on the log only growing. After runTogether() the sizes date from before all sessions,
    // so each outcome holds the blocks of all of them, and only the first date line is removed.
    o.log = crlfLines(log.substr(p.logBefore));
    static const std::regex header(
        "--- \\d\\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d{4} "
        "\\d\\d:\\d\\d:\\d\\d");
    if (!o.log.empty() && std::regex_match(o.log.front(), header))
      o.log.erase(o.log.begin());
    else
      ADD_FAILURE() << "the log block does not begin with its date line:\n"
                    << log.substr(p.logBefore);
  }
  const std::string downloads = readFile(host("C:\\TS\\DOWNLOAD.LOG"));
  if (downloads.size() > p.downloadsBefore)
    o.downloads = crlfLines(downloads.substr(p.downloadsBefore));
  return o;
}

Outcome Bbs::run(const Call& call) const {
  Prepared p = prepare(call);
  return collect(p, runProgram(trq2Binary(), p.args, dir_.path(), environment, 30));
}

Outcome Bbs::run(const std::string& requests, const Caller& caller) const {
  Call call;
  call.requests = requests;
  call.caller = caller;
  return run(call);
}

std::vector<Outcome> Bbs::runTogether(const std::vector<Call>& calls) const {
  std::vector<Prepared> prepared;
  // All sessions are prepared before the first one starts, so that no run disturbs the sizes noted
  // for another. Their tags must differ, or they would overwrite each other's files.
  for (const Call& c : calls) prepared.push_back(prepare(c));
  std::vector<RunResult> results(calls.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < calls.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own element of a vector that is already full size, so no lock
      // is needed. The index is captured by value because the loop goes on changing it.
      results[i] = runProgram(trq2Binary(), prepared[i].args, dir_.path(), environment, 30);
    });
  for (std::thread& t : threads) t.join();
  std::vector<Outcome> outcomes;
  for (size_t i = 0; i < calls.size(); ++i) outcomes.push_back(collect(prepared[i], results[i]));
  return outcomes;
}

bool Bbs::runKilledAfter(const Call& call, std::chrono::microseconds delay) const {
  Prepared p = prepare(call);
  const pid_t pid = startProgram(trq2Binary(), p.args, dir_.path(), environment);
  EXPECT_GT(pid, 0);
  // Must return here: kill() with pid -1 would signal every process it may reach, and with 0 the
  // whole process group of the test.
  if (pid <= 0) return false;
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);  // nothing when it has ended already
  int status = 0;
  // Until this call collects the child its pid cannot be given to another process, which makes the
  // kill above harmless after an early end.
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return false;
}

// area(3) gives "area 3", "dir C:\A3" and "listing C:\A3\FILES.BBS", each ended by LF, and the
// statements follow unchanged.
std::string area(int n, const std::string& statements) {
  const std::string d = "C:\\A" + std::to_string(n);
  return "area " + std::to_string(n) + "\ndir " + d + "\nlisting " + d + "\\FILES.BBS\n" +
         statements;
}

// "a\r\n\r\nb" gives "a", "" and "b"; a closing CR LF adds no empty line, and empty text gives
// none. A lone LF stays inside its line, which is how collect() can find it.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string dailyHeader(unsigned day, unsigned month, unsigned year, unsigned count) {
  // Eight bytes. The count is written as given and not compared with the records that follow.
  return le16(day) + le16(month) + le16(year) + le16(count);
}

std::string dailyRecord(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, unsigned files,
                        uint32_t bytes) {
  // Fourteen bytes, the byte total as two words with the low one first: 0x00012345 gives 45 23 01
  // 00.
  return le16(zone) + le16(net) + le16(node) + le16(point) + le16(files) + le16(bytes & 0xffff) +
         le16(bytes >> 16);
}

Day today() {
  return dayOf(time(nullptr));
}

Day daysBefore(const Day& day, int n) {
  struct tm tm {};
  tm.tm_mday = int(day.day);
  tm.tm_mon = int(day.month);
  tm.tm_year = int(day.year) - 1900;
  tm.tm_hour = 12;
  // timegm() and dayOf() both work in UTC, where each day here is 86400 seconds, so month and year
  // ends come out right: 1 March 2024 less one day gives 29 February, stored as month 1. A
  // negative n goes forward.
  return dayOf(timegm(&tm) - time_t(n) * 86400);
}

}  // namespace trq::test
