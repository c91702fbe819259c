#include "session/ActivityLog.h"

#include <memory>
#include <string>

#include "session/Console.h"

namespace trq {

namespace {

std::unique_ptr<host::File> openForAppend(Session& s, std::string_view path) {
  using host::Access;
  using host::OpenStatus;
  host::Env& env = s.env;
  OpenStatus status = OpenStatus::Failed;
  auto file = env.open(path, Access::ReadWrite, host::Share::DenyWrite, host::Mode::Text, &status);
  if (file || status != OpenStatus::NotFound) return file;
  // Only a log that does not exist is created: an existing one, even one
  // that appears between the two opens, is never emptied.
  file = env.open(path, Access::CreateNew, host::Share::DenyWrite, host::Mode::Text, &status);
  if (file || status != OpenStatus::Exists) return file;
  return env.open(path, Access::ReadWrite, host::Share::DenyWrite, host::Mode::Text);
}

void closeLog(Session& s) {
  if (!s.activityLog) return;
  (void)s.activityLog->flush();  // a log that cannot be written does not stop the run
  s.activityLog.reset();
}

}  // namespace

void openActivityLog(Session& s) {
  const Text<127>& path = s.settings.logFilePath;
  if (path.empty()) return;
  std::unique_ptr<host::File> file = openForAppend(s, path);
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
  const char* month = (t.month >= 0 && t.month < 12) ? monthNames[t.month] : "???";
  writeLogLine(s, formatText("--- %02d-%-3s-%04d %02d:%02d:%02d\n", t.day, month, t.year, t.hour,
                             t.minute, t.second));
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
