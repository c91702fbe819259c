#include "output/DownloadLog.h"

#include <memory>
#include <string>

#include "host/FileOps.h"
#include "session/Console.h"
#include "session/FileNames.h"

namespace trq {

namespace {

// While another run holds the log, the open is tried again 100 times, a
// tenth of a second apart (about ten seconds in all).
constexpr host::LockWait kLogWait{.retries = 100, .pauseMilliseconds = 100};

bool logged(const MatchEntry& m) {
  return m.area != -1 && isSent(m);
}

}  // namespace

void updateDownloadLog(Session& s) {
  if (!s.settings.updateCounters) return;
  printConsole(s, "Updating download log...\n");

  const std::string path = s.settings.bbsDir.str() + std::string(fileNames::kDownloadLog);
  // An existing log is appended to, never emptied; a missing one is created.
  auto log = host::openOrCreateHeld(s.env, path, host::Mode::Text, kLogWait).file;
  if (!log) return;
  if (!log->seek(0, host::Whence::End)) return;  // never written over its beginning

  std::string text;
  for (const MatchEntry& m : s.matches) {
    if (!logged(m)) continue;
    text += formatText("%05d %s%s\n", int(m.area), m.dir.c_str(), m.fileName.c_str());
  }
  // A failed write is not reported and changes nothing in the run.
  if (!text.empty()) (void)log->write(text);
}

}  // namespace trq
