#include "resolve/Limits.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "host/ByteOrder.h"
#include "host/FileOps.h"
#include "resolve/ResolveObserver.h"
#include "session/Console.h"
#include "session/FileNames.h"
#include "session/LineReader.h"
#include "session/LogBlock.h"
#include "session/RunDirectory.h"
#include "session/RunRecord.h"

namespace trq {

namespace {

// TRQTODAY.DAT: an 8-byte header (day 1-31, month 0-11, year, count; each
// unsigned 16-bit) and count records of 14 bytes (zone, net, node, point,
// files: unsigned 16-bit each; bytes: 32-bit), all little-endian.
constexpr size_t kDailyHeaderSize = 8;
constexpr size_t kDailyEntrySize = 14;
constexpr size_t kMaxDailyEntries = 65535;  // count is 16 bits
constexpr size_t kMaxDailyFileSize = kDailyHeaderSize + kMaxDailyEntries * kDailyEntrySize;

// How long a run waits for another run that holds TRQTODAY.DAT: ten seconds,
// in steps of a tenth.
constexpr host::LockWait kDailyWait{.retries = 100, .pauseMilliseconds = 100};

struct DailyEntry {
  NetAddress address;
  uint16_t files = 0;
  uint32_t bytes = 0;
};

// What TRQTODAY.DAT holds for today: only whole records, at most count of
// them. A file of another day, or one too short for its header, holds none.
struct DailyContents {
  std::vector<DailyEntry> entries;
};

std::string dailyPath(const std::string& programDir) {
  return programDir + std::string(fileNames::kDailyTotals);
}

// Reads the whole file from its start. False on a read error.
bool readDailyFile(host::File& file, const host::LocalTime& today, DailyContents& contents) {
  contents.entries.clear();
  std::vector<unsigned char> bytes;
  try {
    if (!file.seek(0, host::Whence::Start)) return false;
    unsigned char chunk[16384];
    while (bytes.size() < kMaxDailyFileSize) {
      long n = file.read(chunk, sizeof chunk);
      if (n < 0) return false;
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (bytes.size() < kDailyHeaderSize) return true;  // no whole header: not today's
    const unsigned char* p = bytes.data();
    if (readLE16(p) != today.day || readLE16(p + 2) != today.month || readLE16(p + 4) != today.year)
      return true;  // another day's file
    size_t count = readLE16(p + 6);
    size_t whole = (bytes.size() - kDailyHeaderSize) / kDailyEntrySize;
    if (whole < count) count = whole;
    contents.entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* r = p + kDailyHeaderSize + i * kDailyEntrySize;
      DailyEntry e;
      e.address.zone = readLE16(r);
      e.address.net = readLE16(r + 2);
      e.address.node = readLE16(r + 4);
      e.address.point = readLE16(r + 6);
      e.files = readLE16(r + 8);
      e.bytes = readLE32(r + 10);
      contents.entries.push_back(e);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Index of the caller's record, or the number of records when it has none.
size_t findEntry(const DailyContents& contents, const NetAddress& address) {
  for (size_t i = 0; i < contents.entries.size(); ++i)
    if (contents.entries[i].address == address) return i;
  return contents.entries.size();
}

// Writes the header and the records from the file's start and cuts the file
// behind the last record. False when the records could not be written.
bool writeDailyFile(host::File& file, const host::LocalTime& today, const DailyContents& contents) {
  std::vector<unsigned char> bytes;
  try {
    bytes.assign(kDailyHeaderSize + contents.entries.size() * kDailyEntrySize, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  unsigned char* p = bytes.data();
  writeLE16(p, static_cast<uint16_t>(today.day));
  writeLE16(p + 2, static_cast<uint16_t>(today.month));
  writeLE16(p + 4, static_cast<uint16_t>(today.year));
  writeLE16(p + 6, static_cast<uint16_t>(contents.entries.size()));
  for (size_t i = 0; i < contents.entries.size(); ++i) {
    const DailyEntry& e = contents.entries[i];
    unsigned char* r = p + kDailyHeaderSize + i * kDailyEntrySize;
    writeLE16(r, e.address.zone);
    writeLE16(r + 2, e.address.net);
    writeLE16(r + 4, e.address.node);
    writeLE16(r + 6, e.address.point);
    writeLE16(r + 8, e.files);
    writeLE32(r + 10, e.bytes);
  }
  if (!file.seek(0, host::Whence::Start)) return false;
  if (!file.write(bytes.data(), bytes.size())) return false;
  // Bytes left behind the records by a failed truncate are never read: the
  // header counts the records.
  (void)file.truncate(static_cast<int64_t>(bytes.size()));
  return file.flush();
}

}  // namespace

bool trashcanLineLists(std::string_view line, const NetAddress& address, std::string_view name) {
  if (line.empty() || !isDigit(line[0])) return equalsIgnoreCase(line, name);
  NetAddress listed;
  parseAddress(line, listed);
  return listed == address;
}

void checkTrashcan(host::Env& env, const Settings& settings, Caller& caller,
                   ActivityLogBlock& log) {
  if (settings.trashcanPath.empty()) return;
  const std::string path = settings.trashcanPath.str();
  std::unique_ptr<host::File> file =
      env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) return;
  bool found = false;
  {
    TextReader reader(*file);
    std::string line;
    while (!found && readLine(reader, line))
      found = trashcanLineLists(line, caller.address, caller.name.view());
  }
  file.reset();
  if (!found) return;
  caller.listed = true;
  if (log) writeLogLine(log, formatText("System found in %s\n", path.c_str()));
  caller.callerClass = CallerClass::Listed;
}

namespace {

// The caller's totals of today from the file.
void takeDailyTotals(host::File& file, const host::LocalTime& sessionTime, const NetAddress& caller,
                     Totals& totals) {
  DailyContents contents;
  if (readDailyFile(file, sessionTime, contents)) {
    size_t slot = findEntry(contents, caller);
    if (slot < contents.entries.size()) {
      totals.todayFiles = contents.entries[slot].files;
      totals.todayBytes = static_cast<int32_t>(contents.entries[slot].bytes);
    }
  }
}

bool isToday(const Session& s, const DailyCharge& c) {
  return c.day == s.sessionTime.day && c.month == s.sessionTime.month &&
         c.year == s.sessionTime.year;
}

// Stores the charges of runs that put their response lists in place and
// were killed before they stored their totals. Every run that holds the
// file completes them before anything else, so a dead run's record in the
// file is still as the run left it: as before its charge (the charge is
// stored now) or as after it (nothing is left to do). A record that is
// neither is left as it is.
void completeDeadRunCharges(Session& s, host::File& file) {
  std::vector<UnfinishedCharge> unfinished = unfinishedCharges(s);
  if (unfinished.empty()) return;
  DailyContents contents;
  if (!readDailyFile(file, s.sessionTime, contents)) return;
  bool changed = false;
  for (const UnfinishedCharge& u : unfinished) {
    const DailyCharge& c = u.charge;
    if (!isToday(s, c)) continue;  // another day's totals count no more
    const size_t slot = findEntry(contents, c.address);
    const bool listed = slot < contents.entries.size();
    const DailyEntry now = listed ? contents.entries[slot] : DailyEntry{c.address, 0, 0};
    if (now.files != c.filesBefore || now.bytes != c.bytesBefore) continue;
    if (!listed) {
      if (contents.entries.size() >= kMaxDailyEntries) continue;  // count cannot grow
      try {
        contents.entries.push_back(now);
      } catch (const std::bad_alloc&) {
        return;
      }
    }
    contents.entries[listed ? slot : contents.entries.size() - 1] = {c.address, c.filesAfter,
                                                                     c.bytesAfter};
    changed = true;
  }
  if (changed && !writeDailyFile(file, s.sessionTime, contents)) return;
  for (UnfinishedCharge& u : unfinished) chargeFinished(u);
}

void warnNoTotals(Session& s) {
  const std::string line =
      formatText("Warning: can't get the daily totals %s in time; only free files are sent\n",
                 dailyPath(s.programDir).c_str());
  printConsole(s, "%s", line.c_str());
  writeLogLine(s, line);
}

// What this run stores in the caller's record: the files that are not free.
DailyCharge chargeOf(const Session& s) {
  DailyCharge c;
  c.day = s.sessionTime.day;
  c.month = s.sessionTime.month;
  c.year = s.sessionTime.year;
  c.address = s.caller.address;
  c.filesBefore = static_cast<uint16_t>(s.totals.todayFiles);
  c.bytesBefore = static_cast<uint32_t>(s.totals.todayBytes);
  c.filesAfter = static_cast<uint16_t>(uint32_t(c.filesBefore) + uint32_t(s.totals.sendCount) -
                                       uint32_t(s.totals.freeCount));
  c.bytesAfter = c.bytesBefore + uint32_t(s.totals.sendBytes) - uint32_t(s.totals.freeBytes);
  return c;
}

}  // namespace

void loadDailyTotals(Session& s) {
  s.totals.todayFiles = 0;
  s.totals.todayBytes = 0;
  s.totals.daily = {};
  if (!s.settings.avoidMulti) return;

  // Held until the totals are saved, after the response list is in place:
  // no other run changes them in between.
  HeldShared held = holdShared(s.env, s.programDir, s.files.runRecord, dailyPath(s.programDir),
                               fileNames::kDailyTotalsLock, host::Mode::Binary, kDailyWait);
  if (held.noLock) {
    // Failing closed: without the totals, no file that counts is sent.
    s.totals.daily.unavailable = true;
    warnNoTotals(s);
    return;
  }
  if (!held.file) return;  // the caller has no earlier totals, and none are stored
  completeDeadRunCharges(s, *held.file);
  takeDailyTotals(*held.file, s.sessionTime, s.caller.address, s.totals);
  s.totals.daily.lock = std::move(held.lock);
  s.totals.daily.file = std::move(held.file);
}

void readDailyTotals(host::Env& env, const Settings& settings, const std::string& programDir,
                     const Caller& caller, const host::LocalTime& sessionTime, Totals& totals) {
  totals.todayFiles = 0;
  totals.todayBytes = 0;
  totals.daily.file.reset();
  if (!settings.avoidMulti) return;
  auto file = env.open(dailyPath(programDir), host::Access::Read, host::Share::DenyNone,
                       host::Mode::Binary);
  if (file) takeDailyTotals(*file, sessionTime, caller.address, totals);
}

void applyLimits(const Settings& settings, const Caller& caller, MatchTable& matches,
                 Totals& totals, ResolveObserver* observer) {
  totals.sendCount = 0;
  totals.sendBytes = 0;
  totals.freeCount = 0;
  totals.freeBytes = 0;
  const int32_t maxFiles = settings.maxFiles[size_t(caller.callerClass)];
  const int32_t maxKB = settings.maxKB[size_t(caller.callerClass)];
  // Byte totals are kept in 32 bits and wrap as such.
  uint32_t sendBytes = 0;
  uint32_t freeBytes = 0;
  for (MatchEntry& m : matches) {
    // The numbers that the limits are tested on, and that the observer is told.
    LimitStep step{
        .matchIndex = int32_t(&m - &matches[0]),
        .filesBefore = int64_t(totals.todayFiles) + (int64_t(totals.sendCount) - totals.freeCount),
        .maxFiles = maxFiles,
        .kilobytesWith = ((sendBytes - freeBytes) + static_cast<uint32_t>(totals.todayBytes) +
                          static_cast<uint32_t>(m.size)) >>
                         10,
        .maxKB = maxKB};
    if (!m.isFree) {
      if (totals.daily.unavailable) {
        // The totals of today are unknown: a file that counts may be over.
        m.overLimit = true;
        step.verdict = LimitStep::Verdict::OverFiles;
        if (observer) observer->limitDecided(step);
        continue;
      }
      if (maxFiles != 0) {
        if (step.filesBefore >= maxFiles) {
          m.overLimit = true;
          step.verdict = LimitStep::Verdict::OverFiles;
          if (observer) observer->limitDecided(step);
          continue;
        }
      }
      if (maxKB != 0) {
        if (step.kilobytesWith > static_cast<uint32_t>(maxKB)) {
          m.overLimit = true;
          step.verdict = LimitStep::Verdict::OverKilobytes;
          if (observer) observer->limitDecided(step);
          continue;
        }
      }
    }
    step.verdict = m.isFree ? LimitStep::Verdict::Free : LimitStep::Verdict::Sent;
    if (observer) observer->limitDecided(step);
    m.overLimit = false;
    if (m.isFree) {
      freeBytes += static_cast<uint32_t>(m.size);
      ++totals.freeCount;
    }
    sendBytes += static_cast<uint32_t>(m.size);
    ++totals.sendCount;
  }
  totals.sendBytes = static_cast<int32_t>(sendBytes);
  totals.freeBytes = static_cast<int32_t>(freeBytes);
}

Outcome computeOutcome(const RequestTable& requests, const MatchTable& matches) {
  Outcome o;
  for (const RequestEntry& r : requests)
    if (!r.found) o.anyNotFound = true;
  for (const MatchEntry& m : matches) {
    if (m.overLimit)
      o.anyOverLimit = true;
    else if (m.badPassword)
      o.anyBadPassword = true;
    else
      o.anySent = true;
  }
  o.allGood = !o.anyNotFound && !o.anyOverLimit && !o.anyBadPassword;
  return o;
}

void recordDailyCharge(Session& s) {
  if (s.totals.daily.file) recordCharge(s, chargeOf(s));
}

void saveDailyTotals(Session& s) {
  if (!s.settings.avoidMulti) return;
  DailyState daily = std::move(s.totals.daily);
  s.totals.daily = {};
  // Not held since the load: either failed closed, sending nothing that
  // counts, or the file cannot be had at all.
  if (!daily.file) return;

  // The file is read again, so that the save keeps every record in it and
  // only updates the caller's own, which is as it was at the load.
  DailyContents contents;
  if (!readDailyFile(*daily.file, s.sessionTime, contents)) return;
  size_t slot = findEntry(contents, s.caller.address);
  if (slot == contents.entries.size()) {
    if (contents.entries.size() >= kMaxDailyEntries) return;  // count cannot grow
    DailyEntry e;
    e.address = s.caller.address;
    try {
      contents.entries.push_back(e);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  const DailyCharge c = chargeOf(s);
  contents.entries[slot].files = c.filesAfter;
  contents.entries[slot].bytes = c.bytesAfter;
  // A charge that cannot be written is left in the record, for a later run
  // to complete.
  if (writeDailyFile(*daily.file, s.sessionTime, contents))
    recordCharged(s);
  else
    leaveRunRecord(s);
}

}  // namespace trq
