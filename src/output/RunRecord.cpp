#include "output/RunRecord.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/FileOps.h"
#include "host/PathRules.h"
#include "output/RunDirectory.h"
#include "session/Console.h"
#include "session/LineReader.h"
#include "session/LogBlock.h"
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

std::string hostText(host::Env& env, std::string_view path) {
  return host::hostPathOrText(env, path);
}

void note(RunRecord& record, const std::string& line) {
  // A line that the record cannot take only keeps a later run from
  // removing that file.
  if (record.file) (void)record.file->write(line + "\n");
}

void warnNoRecord(RecordKeeper& k) {
  const std::string& dir = runDirectory(k.env, k.programDir, k.record);
  const std::string where = dir.empty() ? runDirectoryPlaces(k.env, k.programDir) : dir;
  const std::string line = formatText(
      "Warning: can't keep a run record in %s; what a killed run leaves is not removed\n",
      where.c_str());
  printConsole(k.env, "%s", line.c_str());
  writeLogLine(k.log, line);
}

// Makes the record when the run first needs it. False when it cannot be
// made; the run then goes on without one, and says so once.
bool ensureRecord(RecordKeeper& k) {
  RunRecord& r = k.record;
  if (r.file) return true;
  const std::string pid = std::to_string(k.env.processId());
  if (!r.unavailable) {
    const std::string& dir = runDirectory(k.env, k.programDir, r);
    for (int n = 0; !dir.empty() && n < kRecordNames; ++n) {
      const std::string stem =
          std::string(kRecordPrefix) + pid + (n ? "-" + std::to_string(n) : "");
      const std::string path = dir + stem + std::string(kRecordExtension);
      host::OpenStatus status = host::OpenStatus::Ok;
      auto file = k.env.openPrivate(path, host::Access::CreateNew, host::Share::DenyWrite,
                                    host::Mode::Text, &status);
      // Created, but another run looked into it before it was locked: it
      // is still this run's, unless that run removed it as left empty.
      for (int tries = 0; !file && status == host::OpenStatus::Locked && tries < kRecordLockTries;
           ++tries) {
        k.env.sleepMilliseconds(kRecordLockPauseMilliseconds);
        file = k.env.openPrivate(path, host::Access::ReadWrite, host::Share::DenyWrite,
                                 host::Mode::Text, &status);
      }
      if (file) {
        r.file = std::move(file);
        r.path = path;
        r.stem = stem;
        note(r, "RUN " + pid);
        note(r, "LIST " + hostText(k.env, k.caller.responseListPath.view()));
        return true;
      }
      if (status != host::OpenStatus::Exists && status != host::OpenStatus::NotFound) break;
    }
    r.unavailable = true;
    warnNoRecord(k);
  }
  if (r.stem.empty()) r.stem = "trq2-" + pid;
  return false;
}

void forget(RunRecord& record, const std::string& host) {
  std::vector<std::string>& unsent = record.unsent;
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

bool pathExists(host::Env& env, const std::string& path) {
  host::OpenStatus status = host::OpenStatus::Ok;
  env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Binary, &status);
  return status != host::OpenStatus::NotFound;
}

// The run had put its response list in place: it had begun to, and the
// list's temporary file is gone.
bool listInPlace(host::Env& env, const RecordContents& c) {
  return c.sent && (c.listTemp.empty() || !pathExists(env, c.listTemp));
}

// The records in the run directory but this run's own, by name and time.
std::vector<host::FoundFile> otherRecords(RecordKeeper& k) {
  std::vector<host::FoundFile> records;
  const std::string& dir = runDirectory(k.env, k.programDir, k.record);
  if (dir.empty()) return records;
  const std::string own = std::string(host::splitLastComponent(k.record.path).name);
  for (host::FoundFile& f :
       k.env.findFiles(dir + std::string(kRecordPrefix) + "*" + std::string(kRecordExtension)))
    if (isRecordName(f.name) && !equalsIgnoreCase(f.name, own)) records.push_back(std::move(f));
  return records;
}

// The lock of a record is had only when the record's run is gone, or has
// only just made the record and not yet locked it (then it is still empty).
std::unique_ptr<host::File> holdRecord(host::Env& env, const std::string& path) {
  return env.openPrivate(path, host::Access::ReadWrite, host::Share::DenyWrite, host::Mode::Text);
}

// Cleans up after the record's run when it is gone and its files can no
// longer be sent; the record goes last.
void cleanRecord(host::Env& env, const std::string& path, std::string_view stem,
                 uint32_t recordTime) {
  auto file = holdRecord(env, path);
  if (!file) return;
  const RecordContents c = readRecord(*file);
  const uint32_t now = env.now();
  const uint32_t age = now > recordTime ? now - recordTime : 0;
  if (!c.run && age < kBlankRecordAge) return;
  // A list still under its temporary name never reached the mailer: all of
  // it goes at once. A record that names no list has no list that is still
  // there.
  if (c.run && listInPlace(env, c) &&
      (age < kSentRecordAge || (!c.list.empty() && pathExists(env, c.list))))
    return;
  for (const std::string& temp : c.temporaries)
    if (isTemporaryOf(temp, stem)) env.removeFile(temp);
  // Only while it is the very file that the run put there.
  for (const RecordContents::Placed& p : c.placed)
    if (env.fileIdentity(p.path) == p.identity) env.removeFile(p.path);
  // Emptied before it goes: a run that opened it just before finds nothing
  // to do in it.
  (void)file->truncate(0);
  env.removeFile(path);
}

}  // namespace

std::string temporaryPath(RecordKeeper& keeper, std::string_view finalPath) {
  ensureRecord(keeper);
  RunRecord& r = keeper.record;
  const std::string path = std::string(host::splitLastComponent(finalPath).dir) + "." + r.stem +
                           "-" + std::to_string(++r.temporaries) + ".tmp";
  const std::string host = hostText(keeper.env, path);
  note(r, "TEMP " + host);
  r.unsent.push_back(host);
  return path;
}

void forgetTemporary(host::Env& env, RunRecord& record, std::string_view temporary) {
  forget(record, hostText(env, temporary));
}

void discardTemporary(host::Env& env, RunRecord& record, host::Publication& file) {
  file.discard();
  forgetTemporary(env, record, file.temporary());
}

std::optional<std::string> placeFile(host::Env& env, RunRecord& record, host::Publication& file,
                                     std::string_view finalPath) {
  // Closed first: its identity holds its size and last-write time.
  if (!file.finish()) return std::nullopt;
  const std::string identity = env.fileIdentity(file.temporary());
  const std::string host = hostText(env, finalPath);
  // Noted before the rename: a run killed right after it leaves nothing
  // that a later run does not know of.
  if (!identity.empty()) note(record, "FILE " + identity + " " + host);
  if (!file.publish(finalPath, host::RenameMode::NoReplace)) return std::nullopt;
  forgetTemporary(env, record, file.temporary());
  record.unsent.push_back(host);
  return host;
}

void removePlacedFile(host::Env& env, RunRecord& record, const std::string& hostPath) {
  env.removeFile(hostPath);
  forget(record, hostPath);
}

void recordCharge(RecordKeeper& keeper, const DailyCharge& charge) {
  ensureRecord(keeper);
  note(keeper.record, "CHARGE " + chargeText(charge));
}

void recordListPublished(host::Env& env, RunRecord& record, std::string_view temporary) {
  note(record, temporary.empty() ? std::string("SENT") : "SENT " + hostText(env, temporary));
}

void listPublished(RunRecord& record) {
  record.unsent.clear();
}

void recordCharged(RunRecord& record) {
  note(record, "CHARGED");
}

void closeRunRecord(host::Env& env, RunRecord& record) {
  if (record.file) {
    // Emptied before it goes, so that a run that opened it just before
    // takes nothing in it for a gone run's.
    (void)record.file->truncate(0);
    env.removeFile(record.path);
    record.file.reset();
  }
  record.path.clear();
  record.unsent.clear();
}

void leaveRunRecord(RunRecord& record) {
  record.file.reset();
  record.path.clear();
  record.unsent.clear();
}

void abandonRunFiles(host::Env& env, RunRecord& record) {
  for (const std::string& host : record.unsent) env.removeFile(host);
  closeRunRecord(env, record);
}

void removeDeadRunLeftovers(RecordKeeper& keeper) {
  for (const host::FoundFile& f : otherRecords(keeper)) {
    const std::string_view name = f.name;
    cleanRecord(keeper.env, runDirectory(keeper.env, keeper.programDir, keeper.record) + f.name,
                name.substr(0, name.size() - kRecordExtension.size()), f.time);
  }
}

std::vector<UnfinishedCharge> unfinishedCharges(RecordKeeper& keeper) {
  std::vector<UnfinishedCharge> unfinished;
  for (const host::FoundFile& f : otherRecords(keeper)) {
    auto file =
        holdRecord(keeper.env, runDirectory(keeper.env, keeper.programDir, keeper.record) + f.name);
    if (!file) continue;
    const RecordContents c = readRecord(*file);
    if (c.run && c.charge && !c.charged && listInPlace(keeper.env, c))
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
