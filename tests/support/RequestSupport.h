// Whole runs of the built program against a file base stated readably: a
// scratch drive C: (TRQ_DRIVE_C) with the program's directory C:\TRQ, the
// BBS directory C:\TS, an inbound, an outbound and C:\TEMP. A run writes an
// SRIF file and a request list, starts build/trq2 as the mailer would and
// gives back the console, the exit code, the response list, the run's block
// of the activity log and the lines it added to DOWNLOAD.LOG.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace trq::test {

// The calling system as the SRIF file names it.
struct Caller {
  std::string name = "Bob_Q_Caller";  // as the mailer passes it: underscores kept
  std::string address = "2:5020/2";
  bool secure = false;  // RemoteStatus PROTECTED
};

// One session of the mailer. Paths are written as the program reads them.
struct Call {
  std::string requests;  // the request list; each "\n" is written as CR LF
  Caller caller;
  std::string tag = "SESSION";    // names C:\INBOUND\<tag>.REQ, C:\OUTBOUND\<tag>.SRF
  std::string responsePath = {};  // empty: C:\OUTBOUND\<tag>.RSP
};

struct Outcome {
  int exitCode = -1;
  std::string console;
  bool responseExists = false;
  std::string responseBytes;  // the response list as written
  // Its lines without CR LF, the scratch drive shown as "C:" and a packet's
  // name (eight hexadecimal digits) as "<PKT>": "+C:/FILES/UTILS/UTILS.ARJ".
  std::vector<std::string> response;
  // The packets that the response list names, as host paths.
  std::vector<std::string> packets;
  // This run's block of the activity log without its first line (the date
  // and time; its form is checked) and without CR LF.
  std::vector<std::string> log;
  // The lines added to C:\TS\DOWNLOAD.LOG, without CR LF.
  std::vector<std::string> downloads;
};

class Bbs {
 public:
  Bbs();
  const TempDir& dir() const { return dir_; }
  // The host path of a path on the scratch drive ("C:\TRQ\TRQ.CFG"); a
  // path that begins with '/' is a host path already.
  std::string host(const std::string& path) const;

  // The lines that every TRQ.CFG starts with: SRIF mode, C:\TS, the log
  // C:\TRQ\TRQ.LOG and no report. A later line of the same key wins.
  static std::string baseConfig();
  // Writes C:\TRQ\TRQ.CFG: the base lines and the extra ones.
  void configure(const std::string& extraLines) const;
  // Runs the file-base tool on the description (a failure is a test failure).
  void fileBase(const std::string& description) const;
  // A text file on the scratch drive, each "\n" written as CR LF: the
  // template C:\TRQ\TRQ.TPL, a magic list, a TRASHCAN list.
  void writeText(const std::string& path, const std::string& lines) const;

  // Environment of every run (TRQ_DRIVE_C, TZ=UTC, TEMP=C:\TEMP); a test
  // may add to it.
  std::map<std::string, std::string> environment;

  // Writes the SRIF file and the request list and gives the program's
  // arguments, argument 0 first (for a run in the test's own process).
  std::vector<std::string> arguments(const Call& call) const { return prepare(call).args; }
  // Writes the SRIF file and the request list and runs the program.
  Outcome run(const Call& call) const;
  Outcome run(const std::string& requests, const Caller& caller = {}) const;
  // Runs the sessions at the same time, each in its own process.
  std::vector<Outcome> runTogether(const std::vector<Call>& calls) const;
  // Writes the SRIF file and the request list, starts the program and kills
  // it (SIGKILL) once the delay has passed, unless it has ended by then.
  // True when it was killed; false when it had ended with exit code 0.
  bool runKilledAfter(const Call& call, std::chrono::microseconds delay) const;

  // Whole files as they are now.
  std::string activityLog() const { return readFile(host("C:\\TRQ\\TRQ.LOG")); }
  std::string dailyTotals() const { return readFile(host("C:\\TRQ\\TRQTODAY.DAT")); }
  std::string dailyTotalsPath() const { return host("C:\\TRQ\\TRQTODAY.DAT"); }

 private:
  struct Prepared {
    std::vector<std::string> args;
    std::string responseHost;
    size_t logBefore = 0;
    size_t downloadsBefore = 0;
  };
  Prepared prepare(const Call& call) const;
  Outcome collect(const Prepared& prepared, const RunResult& result) const;

  TempDir dir_;
};

// Area n of a file-base description: the directory C:\An, the listing
// C:\An\FILES.BBS and the statements that follow.
std::string area(int n, const std::string& statements = "");

// Lines of a text split at "\r\n" (a last part without its line end too).
std::vector<std::string> crlfLines(const std::string& text);

// TRQTODAY.DAT as a test writes it, little-endian: the header (month counted
// from 0) and the records.
std::string dailyHeader(unsigned day, unsigned month, unsigned year, unsigned count);
std::string dailyRecord(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, unsigned files,
                        uint32_t bytes);

// Today's date in the time zone of the runs (UTC): day 1-31, month 0-11,
// full year.
struct Day {
  unsigned day, month, year;
  bool operator==(const Day&) const = default;
};
Day today();
// The same date n days earlier.
Day daysBefore(const Day& day, int n);

}  // namespace trq::test
