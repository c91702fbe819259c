#include "output/DownloadLog.h"

#include <memory>
#include <string>

#include "session/Console.h"

namespace trq {

namespace {

// While another run holds the log, it is tried again this often, this many
// times (about ten seconds in all).
constexpr int kLockedRetryMilliseconds = 100;
constexpr int kLockedRetries = 100;

// Opens the log for appending, held deny-write: an existing file as it is
// (never truncated), a missing one created. Waits while another run holds it.
std::unique_ptr<host::File> openDownloadLog(Session& s, const std::string& path) {
  int retries = 0;
  // Each pass either opens the file, gives up, or counts one retry, so the
  // loop ends.
  for (int passes = 0; passes <= 2 * kLockedRetries + 2; ++passes) {
    host::OpenStatus status = host::OpenStatus::Ok;
    auto file = s.env.open(path, host::Access::ReadWrite, host::Share::DenyWrite, host::Mode::Text,
                           &status);
    if (file) return file;
    if (status == host::OpenStatus::NotFound) {
      // Created only when still missing, so that a log another run has just
      // created is never emptied.
      file = s.env.open(path, host::Access::CreateNew, host::Share::DenyWrite, host::Mode::Text,
                        &status);
      if (file) return file;
      if (status == host::OpenStatus::Exists) continue;
    }
    if (status != host::OpenStatus::Locked) return nullptr;
    if (++retries > kLockedRetries) return nullptr;
    s.env.sleepMilliseconds(kLockedRetryMilliseconds);
  }
  return nullptr;
}

bool logged(const MatchEntry& m) {
  return m.area != -1 && isSent(m);
}

}  // namespace

void updateDownloadLog(Session& s) {
  if (!s.settings.updateCounters) return;
  printConsole(s, "Updating download log...\n");

  const std::string path = s.settings.bbsDir.str() + "DOWNLOAD.LOG";
  auto log = openDownloadLog(s, path);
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
