#include "session/RunRecord.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/FileOps.h"
#include "host/PathRules.h"
#include "session/LineReader.h"
#include "session/Text.h"

namespace trq {

namespace {

constexpr std::string_view kRecordPrefix = "TRQ";
constexpr std::string_view kRecordExtension = ".RUN";
// How many names a run tries for its record (TRQ<pid>.RUN, TRQ<pid>-1.RUN,
// ...): a name is taken only by a record of a gone run of the same id.
constexpr int kRecordNames = 100;
// A cleaning run holds a record for a moment only: a run whose new record
// is held so tries again, this many times, this far apart.
constexpr int kRecordLockTries = 50;
constexpr int kRecordLockPauseMilliseconds = 10;
// A record without its first line that is younger than this may be one
// that its run has only just made.
constexpr uint32_t kBlankRecordAge = 60;

std::string hostText(Session& s, std::string_view path) {
  return host::hostPathOrText(s.env, path);
}

void note(Session& s, const std::string& line) {
  // A line that the record cannot take only keeps a later run from
  // removing that file.
  if (s.runRecord.file) (void)s.runRecord.file->write(line + "\n");
}

// Makes the record when the run first needs it. False when it cannot be
// made; the run then goes on without one.
bool ensureRecord(Session& s) {
  RunRecord& r = s.runRecord;
  if (r.file) return true;
  const std::string pid = std::to_string(s.env.processId());
  if (!r.unavailable) {
    for (int n = 0; n < kRecordNames; ++n) {
      const std::string stem =
          std::string(kRecordPrefix) + pid + (n ? "-" + std::to_string(n) : "");
      const std::string path = s.programDir + stem + std::string(kRecordExtension);
      host::OpenStatus status = host::OpenStatus::Ok;
      auto file = s.env.open(path, host::Access::CreateNew, host::Share::DenyWrite,
                             host::Mode::Text, &status);
      // Created, but another run looked into it before it was locked: it
      // is still this run's, unless that run removed it as left empty.
      for (int tries = 0; !file && status == host::OpenStatus::Locked && tries < kRecordLockTries;
           ++tries) {
        s.env.sleepMilliseconds(kRecordLockPauseMilliseconds);
        file = s.env.open(path, host::Access::ReadWrite, host::Share::DenyWrite, host::Mode::Text,
                          &status);
      }
      if (file) {
        r.file = std::move(file);
        r.path = path;
        r.stem = stem;
        note(s, "RUN " + pid);
        note(s, "LIST " + hostText(s, s.responseListPath.view()));
        return true;
      }
      if (status != host::OpenStatus::Exists && status != host::OpenStatus::NotFound) break;
    }
    r.unavailable = true;
  }
  if (r.stem.empty()) r.stem = "trq2-" + pid;
  return false;
}

void forget(Session& s, const std::string& host) {
  std::vector<std::string>& unsent = s.runRecord.unsent;
  unsent.erase(std::remove(unsent.begin(), unsent.end(), host), unsent.end());
}

// A record's name: TRQ<digits>.RUN or TRQ<digits>-<digits>.RUN, in any case.
bool isRecordName(std::string_view name) {
  if (name.size() <= kRecordPrefix.size() + kRecordExtension.size()) return false;
  if (!equalsIgnoreCase(name.substr(0, kRecordPrefix.size()), kRecordPrefix)) return false;
  if (!equalsIgnoreCase(name.substr(name.size() - kRecordExtension.size()), kRecordExtension))
    return false;
  std::string_view id = name.substr(kRecordPrefix.size(),
                                    name.size() - kRecordPrefix.size() - kRecordExtension.size());
  size_t dash = id.find('-');
  std::string_view first = id.substr(0, dash);
  std::string_view second = dash == std::string_view::npos ? "0" : id.substr(dash + 1);
  auto digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return isDigit(c); });
  };
  return digits(first) && digits(second);
}

// What a record says, as far as its whole lines go.
struct RecordContents {
  bool run = false;   // it has its first line
  bool sent = false;  // the run had begun to put its response list in place
  std::string list;
  std::vector<std::string> temporaries;
  struct Placed {
    std::string identity;
    std::string path;
  };
  std::vector<Placed> placed;
};

RecordContents readRecord(host::File& file) {
  RecordContents c;
  TextReader reader(file);
  std::string line;
  auto rest = [&](std::string_view key) -> std::optional<std::string> {
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != ' ')
      return std::nullopt;
    return line.substr(key.size() + 1);
  };
  while (readLine(reader, line)) {
    // A line too long to be read whole says nothing, not even by its first
    // piece: a path cut short could name another file.
    const bool whole = !reader.continuesLine() && !reader.lineGoesOn();
    if (!c.run) {
      c.run = whole && rest("RUN").has_value();
      if (!c.run) break;  // not a record
      continue;
    }
    if (!whole) continue;
    if (line == "SENT") {
      c.sent = true;
    } else if (auto list = rest("LIST")) {
      c.list = *list;
    } else if (auto temp = rest("TEMP")) {
      c.temporaries.push_back(*temp);
    } else if (auto placed = rest("FILE")) {
      // "<identity> <path>"
      const size_t space = placed->find(' ');
      if (space != std::string::npos && space > 0 && space + 1 < placed->size())
        c.placed.push_back({placed->substr(0, space), placed->substr(space + 1)});
    }
  }
  return c;
}

bool pathExists(Session& s, const std::string& path) {
  host::OpenStatus status = host::OpenStatus::Ok;
  s.env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Binary, &status);
  return status != host::OpenStatus::NotFound;
}

// Cleans up after the record's run when it is gone and its files can no
// longer be sent; the record goes last.
void cleanRecord(Session& s, const std::string& path, uint32_t recordTime) {
  // The lock is had only when the record's run is gone, or has only just
  // made the record and not yet locked it (then it is still empty).
  auto file = s.env.open(path, host::Access::ReadWrite, host::Share::DenyWrite, host::Mode::Text);
  if (!file) return;
  const RecordContents c = readRecord(*file);
  const uint32_t now = s.env.now();
  const uint32_t age = now > recordTime ? now - recordTime : 0;
  if (!c.run && age < kBlankRecordAge) return;
  // A record that names no list has no list that is still there.
  if (c.run && c.sent && (age < kSentRecordAge || (!c.list.empty() && pathExists(s, c.list))))
    return;
  for (const std::string& temp : c.temporaries) s.env.removeFile(temp);
  // Only while it is the very file that the run put there.
  for (const RecordContents::Placed& p : c.placed)
    if (s.env.fileIdentity(p.path) == p.identity) s.env.removeFile(p.path);
  // Emptied before it goes: a run that opened it just before finds nothing
  // to do in it.
  (void)file->truncate(0);
  s.env.removeFile(path);
}

}  // namespace

std::string temporaryPath(Session& s, std::string_view finalPath) {
  ensureRecord(s);
  RunRecord& r = s.runRecord;
  const std::string path = std::string(host::splitLastComponent(finalPath).dir) + "." + r.stem +
                           "-" + std::to_string(++r.temporaries) + ".tmp";
  const std::string host = hostText(s, path);
  note(s, "TEMP " + host);
  r.unsent.push_back(host);
  return path;
}

void forgetTemporary(Session& s, std::string_view temporary) {
  forget(s, hostText(s, temporary));
}

void removeTemporary(Session& s, std::string_view temporary) {
  s.env.removeFile(temporary);
  forgetTemporary(s, temporary);
}

std::optional<std::string> placeFile(Session& s, std::string_view temporary,
                                     std::string_view finalPath) {
  const std::string identity = s.env.fileIdentity(temporary);
  const std::string host = hostText(s, finalPath);
  // Noted before the rename: a run killed right after it leaves nothing
  // that a later run does not know of.
  if (!identity.empty()) note(s, "FILE " + identity + " " + host);
  if (!s.env.renameFile(temporary, finalPath, host::RenameMode::NoReplace)) return std::nullopt;
  forgetTemporary(s, temporary);
  s.runRecord.unsent.push_back(host);
  return host;
}

void removePlacedFile(Session& s, const std::string& hostPath) {
  s.env.removeFile(hostPath);
  forget(s, hostPath);
}

void recordListPublished(Session& s) {
  note(s, "SENT");
}

void closeRunRecord(Session& s) {
  RunRecord& r = s.runRecord;
  if (r.file) {
    // Emptied before it goes, so that a run that opened it just before
    // takes nothing in it for a gone run's.
    (void)r.file->truncate(0);
    s.env.removeFile(r.path);
    r.file.reset();
  }
  r.path.clear();
  r.unsent.clear();
}

void abandonRunFiles(Session& s) {
  for (const std::string& host : s.runRecord.unsent) s.env.removeFile(host);
  closeRunRecord(s);
}

void removeDeadRunLeftovers(Session& s) {
  const std::string own = std::string(host::splitLastComponent(s.runRecord.path).name);
  const std::string records =
      s.programDir + std::string(kRecordPrefix) + "*" + std::string(kRecordExtension);
  for (const host::FoundFile& f : s.env.findFiles(records)) {
    if (!isRecordName(f.name) || equalsIgnoreCase(f.name, own)) continue;
    cleanRecord(s, s.programDir + f.name, f.time);
  }
}

}  // namespace trq
