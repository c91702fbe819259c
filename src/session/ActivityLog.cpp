#include "session/ActivityLog.h"

#include <memory>
#include <string>

#include "host/FileOps.h"
#include "session/Console.h"

namespace trq {

namespace {

void closeLog(Session& s) {
  if (!s.activityLog) return;
  (void)s.activityLog->flush();  // a log that cannot be written does not stop the run
  s.activityLog.reset();
}

}  // namespace

void openActivityLog(Session& s) {
  const Text<127>& path = s.settings.logFilePath;
  if (path.empty()) return;
  // A log that another run holds is not waited for: this run has none.
  std::unique_ptr<host::File> file =
      host::openOrCreateHeld(s.env, path, host::Mode::Text, host::kNoLockWait).file;
  if (file && !file->seek(0, host::Whence::End)) file.reset();
  if (!file) {
    printConsole(s, "WARNING: can't write to logfile %s\n\n", path.c_str());
    return;
  }
  s.activityLog = std::move(file);
}

void writeLogHeader(Session& s) {
  if (!s.activityLog) return;
  const host::LocalTime& t = s.sessionTime;
  writeLogLine(s, formatText("--- %02d-%-3s-%04d %02d:%02d:%02d\n", t.day, monthName(t.month),
                             t.year, t.hour, t.minute, t.second));
  const NetAddress& a = s.callerAddress;
  writeLogLine(s, formatText("%s session with %hu:%hu/%hu.%hu (sysop: %s)\n",
                             s.callerClass == CallerClass::Secure ? "Secure" : "Unsecure", a.zone,
                             a.net, a.node, a.point, s.callerName.c_str()));
}

void writeLogLine(Session& s, std::string_view line) {
  // A line the log cannot take is lost; the run goes on without it.
  if (s.activityLog) (void)s.activityLog->write(line);
}

void writeLogSummary(Session& s) {
  if (!s.activityLog) return;
  for (const MatchEntry& m : s.matches)
    if (isSent(m))
      writeLogLine(s, formatText("Sent: %s (%ld bytes)\n", m.fileName.c_str(), long(m.size)));
  for (const MatchEntry& m : s.matches)
    if (m.overLimit)
      writeLogLine(s, formatText("Over limit: %s (%ld bytes)\n", m.fileName.c_str(), long(m.size)));
  for (const RequestEntry& r : s.requests)
    if (!r.found) writeLogLine(s, formatText("Not found: %s\n", r.name.c_str()));
  closeLog(s);
}

}  // namespace trq
