#include "session/RunRecord.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/FileOps.h"
#include "host/PathRules.h"
#include "session/Console.h"
#include "session/LineReader.h"
#include "session/LogBlock.h"
#include "session/RunDirectory.h"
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
  if (s.files.runRecord.file) (void)s.files.runRecord.file->write(line + "\n");
}

void warnNoRecord(Session& s) {
  const std::string where = runDirectory(s.env, s.programDir, s.files.runRecord).empty()
                                ? runDirectoryPlaces(s.env, s.programDir)
                                : runDirectory(s.env, s.programDir, s.files.runRecord);
  const std::string line = formatText(
      "Warning: can't keep a run record in %s; what a killed run leaves is not removed\n",
      where.c_str());
  printConsole(s, "%s", line.c_str());
  writeLogLine(s, line);
}

// Makes the record when the run first needs it. False when it cannot be
// made; the run then goes on without one, and says so once.
bool ensureRecord(Session& s) {
  RunRecord& r = s.files.runRecord;
  if (r.file) return true;
  const std::string pid = std::to_string(s.env.processId());
  if (!r.unavailable) {
    const std::string& dir = runDirectory(s.env, s.programDir, s.files.runRecord);
    for (int n = 0; !dir.empty() && n < kRecordNames; ++n) {
      const std::string stem =
          std::string(kRecordPrefix) + pid + (n ? "-" + std::to_string(n) : "");
      const std::string path = dir + stem + std::string(kRecordExtension);
      host::OpenStatus status = host::OpenStatus::Ok;
      auto file = s.env.openPrivate(path, host::Access::CreateNew, host::Share::DenyWrite,
                                    host::Mode::Text, &status);
      // Created, but another run looked into it before it was locked: it
      // is still this run's, unless that run removed it as left empty.
      for (int tries = 0; !file && status == host::OpenStatus::Locked && tries < kRecordLockTries;
           ++tries) {
        s.env.sleepMilliseconds(kRecordLockPauseMilliseconds);
        file = s.env.openPrivate(path, host::Access::ReadWrite, host::Share::DenyWrite,
                                 host::Mode::Text, &status);
      }
      if (file) {
        r.file = std::move(file);
        r.path = path;
        r.stem = stem;
        note(s, "RUN " + pid);
        note(s, "LIST " + hostText(s, s.caller.responseListPath.view()));
        return true;
      }
      if (status != host::OpenStatus::Exists && status != host::OpenStatus::NotFound) break;
    }
    r.unavailable = true;
    warnNoRecord(s);
  }
  if (r.stem.empty()) r.stem = "trq2-" + pid;
  return false;
}

void forget(Session& s, const std::string& host) {
  std::vector<std::string>& unsent = s.files.runRecord.unsent;
  unsent.erase(std::remove(unsent.begin(), unsent.end(), host), unsent.end());
}

bool allDigits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return isDigit(c); });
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
  std::string_view second = dash == std::string_view::npos ? "0" : id.substr(dash + 1);
  return allDigits(id.substr(0, dash)) && allDigits(second);
}

// "<day> <month> <year> <address> <files> <bytes> <files> <bytes>"; none
// when the text is not of this form.
std::optional<DailyCharge> parseCharge(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    fields.push_back(text.substr(0, space));
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  if (fields.size() != 8) return std::nullopt;
  uint32_t numbers[7] = {};
  for (size_t i = 0, n = 0; i < fields.size(); ++i) {
    if (i == 3) continue;
    if (!allDigits(fields[i])) return std::nullopt;
    numbers[n++] = readDecimal<uint32_t>(fields[i], Overflow::Saturate).value;
  }
  DailyCharge c;
  if (parseAddress(fields[3], c.address) != 4) return std::nullopt;
  c.day = int(numbers[0] & 0xFFFF);
  c.month = int(numbers[1] & 0xFFFF);
  c.year = int(numbers[2] & 0xFFFF);
  c.filesBefore = uint16_t(numbers[3]);
  c.bytesBefore = numbers[4];
  c.filesAfter = uint16_t(numbers[5]);
  c.bytesAfter = numbers[6];
  return c;
}

std::string chargeText(const DailyCharge& c) {
  return formatText("%d %d %d %s %u %lu %u %lu", c.day, c.month, c.year,
                    addressText(c.address).c_str(), unsigned(c.filesBefore),
                    static_cast<unsigned long>(c.bytesBefore), unsigned(c.filesAfter),
                    static_cast<unsigned long>(c.bytesAfter));
}

// What a record says, as far as its whole lines go.
struct RecordContents {
  bool run = false;      // it has its first line
  bool sent = false;     // the run had begun to put its response list in place
  std::string listTemp;  // the temporary file that the list was renamed from; empty: in place
  bool charged = false;  // the charge is stored
  std::optional<DailyCharge> charge;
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
    } else if (auto from = rest("SENT")) {
      c.sent = true;
      c.listTemp = *from;
    } else if (line == "CHARGED") {
      c.charged = true;
    } else if (auto charge = rest("CHARGE")) {
      c.charge = parseCharge(*charge);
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

// True when a path's last component is a temporary name that the run of
// the record with this stem gives: "." + stem + "-<digits>.tmp". A record
// can name no other file as a temporary one to remove.
bool isTemporaryOf(std::string_view path, std::string_view stem) {
  std::string_view name = host::splitLastComponent(path).name;
  constexpr std::string_view kTail = ".tmp";
  if (name.size() < 1 + stem.size() + 2 + kTail.size() || name[0] != '.' ||
      !equalsIgnoreCase(name.substr(1, stem.size()), stem) || name[1 + stem.size()] != '-' ||
      !equalsIgnoreCase(name.substr(name.size() - kTail.size()), kTail))
    return false;
  return allDigits(name.substr(2 + stem.size(), name.size() - 2 - stem.size() - kTail.size()));
}

bool pathExists(Session& s, const std::string& path) {
  host::OpenStatus status = host::OpenStatus::Ok;
  s.env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Binary, &status);
  return status != host::OpenStatus::NotFound;
}

// The run had put its response list in place: it had begun to, and the
// list's temporary file is gone.
bool listInPlace(Session& s, const RecordContents& c) {
  return c.sent && (c.listTemp.empty() || !pathExists(s, c.listTemp));
}

// The records in the run directory but this run's own, by name and time.
std::vector<host::FoundFile> otherRecords(Session& s) {
  std::vector<host::FoundFile> records;
  const std::string& dir = runDirectory(s.env, s.programDir, s.files.runRecord);
  if (dir.empty()) return records;
  const std::string own = std::string(host::splitLastComponent(s.files.runRecord.path).name);
  for (host::FoundFile& f :
       s.env.findFiles(dir + std::string(kRecordPrefix) + "*" + std::string(kRecordExtension)))
    if (isRecordName(f.name) && !equalsIgnoreCase(f.name, own)) records.push_back(std::move(f));
  return records;
}

// The lock of a record is had only when the record's run is gone, or has
// only just made the record and not yet locked it (then it is still empty).
std::unique_ptr<host::File> holdRecord(Session& s, const std::string& path) {
  return s.env.openPrivate(path, host::Access::ReadWrite, host::Share::DenyWrite, host::Mode::Text);
}

// Cleans up after the record's run when it is gone and its files can no
// longer be sent; the record goes last.
void cleanRecord(Session& s, const std::string& path, std::string_view stem, uint32_t recordTime) {
  auto file = holdRecord(s, path);
  if (!file) return;
  const RecordContents c = readRecord(*file);
  const uint32_t now = s.env.now();
  const uint32_t age = now > recordTime ? now - recordTime : 0;
  if (!c.run && age < kBlankRecordAge) return;
  // A list still under its temporary name never reached the mailer: all of
  // it goes at once. A record that names no list has no list that is still
  // there.
  if (c.run && listInPlace(s, c) &&
      (age < kSentRecordAge || (!c.list.empty() && pathExists(s, c.list))))
    return;
  for (const std::string& temp : c.temporaries)
    if (isTemporaryOf(temp, stem)) s.env.removeFile(temp);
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
  RunRecord& r = s.files.runRecord;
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

void discardTemporary(Session& s, host::Publication& file) {
  file.discard();
  forgetTemporary(s, file.temporary());
}

std::optional<std::string> placeFile(Session& s, host::Publication& file,
                                     std::string_view finalPath) {
  // Closed first: its identity holds its size and last-write time.
  if (!file.finish()) return std::nullopt;
  const std::string identity = s.env.fileIdentity(file.temporary());
  const std::string host = hostText(s, finalPath);
  // Noted before the rename: a run killed right after it leaves nothing
  // that a later run does not know of.
  if (!identity.empty()) note(s, "FILE " + identity + " " + host);
  if (!file.publish(finalPath, host::RenameMode::NoReplace)) return std::nullopt;
  forgetTemporary(s, file.temporary());
  s.files.runRecord.unsent.push_back(host);
  return host;
}

void removePlacedFile(Session& s, const std::string& hostPath) {
  s.env.removeFile(hostPath);
  forget(s, hostPath);
}

void recordCharge(Session& s, const DailyCharge& charge) {
  ensureRecord(s);
  note(s, "CHARGE " + chargeText(charge));
}

void recordListPublished(Session& s, std::string_view temporary) {
  note(s, temporary.empty() ? std::string("SENT") : "SENT " + hostText(s, temporary));
}

void listPublished(Session& s) {
  s.files.runRecord.unsent.clear();
}

void recordCharged(Session& s) {
  note(s, "CHARGED");
}

void closeRunRecord(Session& s) {
  RunRecord& r = s.files.runRecord;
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

void leaveRunRecord(Session& s) {
  RunRecord& r = s.files.runRecord;
  r.file.reset();
  r.path.clear();
  r.unsent.clear();
}

void abandonRunFiles(Session& s) {
  for (const std::string& host : s.files.runRecord.unsent) s.env.removeFile(host);
  closeRunRecord(s);
}

void removeDeadRunLeftovers(Session& s) {
  for (const host::FoundFile& f : otherRecords(s)) {
    const std::string_view name = f.name;
    cleanRecord(s, runDirectory(s.env, s.programDir, s.files.runRecord) + f.name,
                name.substr(0, name.size() - kRecordExtension.size()), f.time);
  }
}

std::vector<UnfinishedCharge> unfinishedCharges(Session& s) {
  std::vector<UnfinishedCharge> unfinished;
  for (const host::FoundFile& f : otherRecords(s)) {
    auto file = holdRecord(s, runDirectory(s.env, s.programDir, s.files.runRecord) + f.name);
    if (!file) continue;
    const RecordContents c = readRecord(*file);
    if (c.run && c.charge && !c.charged && listInPlace(s, c))
      unfinished.push_back({*c.charge, std::move(file)});
  }
  return unfinished;
}

void chargeFinished(UnfinishedCharge& unfinished) {
  if (unfinished.record && unfinished.record->seek(0, host::Whence::End))
    (void)unfinished.record->write("CHARGED\n");
  unfinished.record.reset();
}

}  // namespace trq
