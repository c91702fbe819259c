#include "output/ActivityLog.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/FileOps.h"
#include "output/RunDirectory.h"
#include "session/Console.h"
#include "session/FileNames.h"

namespace trq {

namespace {

// While another run appends its block, the append is tried again every
// twentieth of a second for about ten seconds.
constexpr host::LockWait kLogWait{.retries = 200, .pauseMilliseconds = 50};
// A last line without its line end that is at most this long is the rest of
// a block that a killed run was writing.
constexpr int64_t kTornTailLimit = 4096;

void warnLog(host::Env& env, const Settings& settings) {
  printConsole(env, "WARNING: can't write to logfile %s\n\n", settings.logFilePath.c_str());
}

// When the log ends with a piece of a line (the rest of a block that a
// killed run was writing), the length of the log without it; none when it
// ends with a line end, or with a piece longer than kTornTailLimit (not a
// line of this program's).
std::optional<int64_t> lengthWithoutTornTail(host::Env& env, const std::string& path) {
  auto raw = env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
  char last = '\n';
  // An empty log has no last byte to read.
  if (!raw || !raw->seek(-1, host::Whence::End) || raw->read(&last, 1) != 1 || last == '\n')
    return std::nullopt;
  const std::vector<host::FoundFile> found = env.findFiles(path);
  if (found.size() != 1) return std::nullopt;
  const int64_t size = found[0].size;
  const int64_t from = size > kTornTailLimit ? size - kTornTailLimit : 0;
  if (!raw->seek(from, host::Whence::Start)) return std::nullopt;
  std::string tail;
  char chunk[1024];
  long n;
  while (int64_t(tail.size()) < size - from && (n = raw->read(chunk, sizeof chunk)) > 0)
    tail.append(chunk, size_t(n));
  const size_t lf = tail.rfind('\n');
  if (lf != std::string::npos) return from + int64_t(lf) + 1;
  if (from == 0) return 0;  // the whole log is one piece of a line
  return std::nullopt;
}

}  // namespace

void openActivityLog(host::Env& env, const Settings& settings, ActivityLogBlock& log) {
  const Text<127>& path = settings.logFilePath;
  if (path.empty()) return;
  // Only tried here, shared with every other run: it is held while the
  // block is appended at the end of the run.
  if (!host::openOrCreate(env, path, host::Mode::Text, {}).file) {
    warnLog(env, settings);
    return;
  }
  log.open = true;
  log.lines.clear();
}

void findActivityLog(host::Env& env, const Settings& settings, ActivityLogBlock& log) {
  const Text<127>& path = settings.logFilePath;
  if (path.empty()) return;
  const host::PathStatus st = env.pathStatus(path.view());
  if ((st.kind != host::PathKind::File && st.kind != host::PathKind::Missing) || !st.writable) {
    warnLog(env, settings);
    return;
  }
  log.open = true;
  log.lines.clear();
}

void writeLogHeader(const Caller& caller, const host::LocalTime& sessionTime,
                    ActivityLogBlock& log) {
  if (!log) return;
  const host::LocalTime& t = sessionTime;
  writeLogLine(log, formatText("--- %02d-%-3s-%04d %02d:%02d:%02d\n", t.day, monthName(t.month),
                               t.year, t.hour, t.minute, t.second));
  const NetAddress& a = caller.address;
  writeLogLine(log, formatText("%s session with %hu:%hu/%hu.%hu (sysop: %s)\n",
                               caller.callerClass == CallerClass::Secure ? "Secure" : "Unsecure",
                               a.zone, a.net, a.node, a.point, caller.name.c_str()));
}

void addLogSummary(const RequestTable& requests, const MatchTable& matches, ActivityLogBlock& log) {
  if (!log) return;
  for (const MatchEntry& m : matches)
    if (isSent(m))
      writeLogLine(log, formatText("Sent: %s (%ld bytes)\n", m.fileName.c_str(), long(m.size)));
  for (const MatchEntry& m : matches)
    if (m.overLimit)
      writeLogLine(log,
                   formatText("Over limit: %s (%ld bytes)\n", m.fileName.c_str(), long(m.size)));
  for (const RequestEntry& r : requests)
    if (!r.found) writeLogLine(log, formatText("Not found: %s\n", r.name.c_str()));
}

void appendLogBlock(host::Env& env, const Settings& settings, const std::string& programDir,
                    const Caller& caller, RunRecord& record, ActivityLogBlock& block) {
  if (!block) return;
  const std::string lines = std::move(block.lines);
  block = {};
  if (lines.empty()) return;
  const std::string path = settings.logFilePath.str();
  HeldShared log = holdShared(env, programDir, record, path, fileNames::kActivityLogLock,
                              host::Mode::Text, kLogWait);
  if (!log.file) {
    // Held by other runs all the time waited, or no longer to be opened.
    warnLog(env, settings);
    return;
  }
  if (std::optional<int64_t> whole = lengthWithoutTornTail(env, path))
    (void)log.file->truncate(*whole);
  // One write at the end of the file: the block arrives whole or, when the
  // run is killed in the middle of it, is cut back by the next run. A block
  // that does not fit (a full disk) is taken back out, and a line of its own
  // says so, when that fits.
  if (host::appendLines(*log.file, lines) == host::AppendResult::Whole) return;
  warnLog(env, settings);
  const NetAddress& a = caller.address;
  (void)host::appendLines(
      *log.file, formatText("Warning: the block of the session with %hu:%hu/%hu.%hu could not "
                            "be written whole and was taken out\n",
                            a.zone, a.net, a.node, a.point));
}

}  // namespace trq
