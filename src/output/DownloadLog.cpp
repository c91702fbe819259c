#include "output/DownloadLog.h"

#include <memory>
#include <string>

#include "host/FileOps.h"
#include "output/RunDirectory.h"
#include "session/Console.h"
#include "session/FileNames.h"
#include "session/LogBlock.h"

namespace trq {

namespace {

// While another run holds the log, the open is tried again 100 times, a
// tenth of a second apart (about ten seconds in all).
constexpr host::LockWait kLogWait{.retries = 100, .pauseMilliseconds = 100};

bool logged(const MatchEntry& m) {
  return m.area != -1 && isSent(m);
}

}  // namespace

void updateDownloadLog(host::Env& env, const Settings& settings, const std::string& programDir,
                       RunRecord& record, const MatchTable& matches,
                       ActivityLogBlock& activityLog) {
  if (!settings.updateCounters) return;
  printConsole(env, "Updating download log...\n");

  const std::string path = settings.bbsDir.str() + std::string(fileNames::kDownloadLog);
  // An existing log is appended to, never emptied; a missing one is created.
  HeldShared log = holdShared(env, programDir, record, path, fileNames::kDownloadLogLock,
                              host::Mode::Text, kLogWait);
  std::string text;
  for (const MatchEntry& m : matches) {
    if (!logged(m)) continue;
    text += formatText("%05d %s%s\n", int(m.area), m.dir.c_str(), m.fileName.c_str());
  }
  if (log.file && text.empty()) return;
  // The lines arrive whole or not at all, never onto a line cut short, and
  // never over the log's beginning; lines that are not written are said so,
  // as the BBS counts the downloads from them.
  if (log.file && host::appendLines(*log.file, text) == host::AppendResult::Whole) return;
  if (text.empty()) return;  // nothing was due
  const std::string line =
      formatText("Warning: can't write to download log %s; the files of this run are not in it\n",
                 path.c_str());
  printConsole(env, "%s", line.c_str());
  writeLogLine(activityLog, line);
}

}  // namespace trq
