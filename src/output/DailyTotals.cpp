#include "output/DailyTotals.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "host/ByteOrder.h"
#include "host/FileOps.h"
#include "output/RunDirectory.h"
#include "session/Console.h"
#include "session/FileNames.h"
#include "session/LogBlock.h"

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

bool isToday(const host::LocalTime& today, const DailyCharge& c) {
  return c.day == today.day && c.month == today.month && c.year == today.year;
}

// Stores the charges of runs that put their response lists in place and
// were killed before they stored their totals. Every run that holds the
// file completes them before anything else, so a dead run's record in the
// file is still as the run left it: as before its charge (the charge is
// stored now) or as after it (nothing is left to do). A record that is
// neither is left as it is.
void completeDeadRunCharges(RecordKeeper& keeper, const host::LocalTime& today, host::File& file) {
  std::vector<UnfinishedCharge> unfinished = unfinishedCharges(keeper);
  if (unfinished.empty()) return;
  DailyContents contents;
  if (!readDailyFile(file, today, contents)) return;
  bool changed = false;
  for (const UnfinishedCharge& u : unfinished) {
    const DailyCharge& c = u.charge;
    if (!isToday(today, c)) continue;  // another day's totals count no more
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
  if (changed && !writeDailyFile(file, today, contents)) return;
  for (UnfinishedCharge& u : unfinished) chargeFinished(u);
}

void warnNoTotals(RecordKeeper& keeper) {
  const std::string line =
      formatText("Warning: can't get the daily totals %s in time; only free files are sent\n",
                 dailyPath(keeper.programDir).c_str());
  printConsole(keeper.env, "%s", line.c_str());
  writeLogLine(keeper.log, line);
}

// What this run stores in the caller's record: the files that are not free.
DailyCharge chargeOf(const Caller& caller, const host::LocalTime& today, const Totals& totals) {
  DailyCharge c;
  c.day = today.day;
  c.month = today.month;
  c.year = today.year;
  c.address = caller.address;
  c.filesBefore = static_cast<uint16_t>(totals.todayFiles);
  c.bytesBefore = static_cast<uint32_t>(totals.todayBytes);
  c.filesAfter = static_cast<uint16_t>(uint32_t(c.filesBefore) + uint32_t(totals.sendCount) -
                                       uint32_t(totals.freeCount));
  c.bytesAfter = c.bytesBefore + uint32_t(totals.sendBytes) - uint32_t(totals.freeBytes);
  return c;
}

}  // namespace

void loadDailyTotals(RecordKeeper& keeper, const Settings& settings,
                     const host::LocalTime& sessionTime, Totals& totals) {
  totals.todayFiles = 0;
  totals.todayBytes = 0;
  totals.daily = {};
  if (!settings.avoidMulti) return;

  // Held until the totals are saved, after the response list is in place:
  // no other run changes them in between.
  HeldShared held =
      holdShared(keeper.env, keeper.programDir, keeper.record, dailyPath(keeper.programDir),
                 fileNames::kDailyTotalsLock, host::Mode::Binary, kDailyWait);
  if (held.noLock) {
    // Failing closed: without the totals, no file that counts is sent.
    totals.daily.unavailable = true;
    warnNoTotals(keeper);
    return;
  }
  if (!held.file) return;  // the caller has no earlier totals, and none are stored
  completeDeadRunCharges(keeper, sessionTime, *held.file);
  takeDailyTotals(*held.file, sessionTime, keeper.caller.address, totals);
  totals.daily.lock = std::move(held.lock);
  totals.daily.file = std::move(held.file);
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

void recordDailyCharge(RecordKeeper& keeper, const host::LocalTime& sessionTime,
                       const Totals& totals) {
  if (totals.daily.file) recordCharge(keeper, chargeOf(keeper.caller, sessionTime, totals));
}

void saveDailyTotals(const Settings& settings, const Caller& caller,
                     const host::LocalTime& sessionTime, Totals& totals, RunRecord& record) {
  if (!settings.avoidMulti) return;
  DailyState daily = std::move(totals.daily);
  totals.daily = {};
  // Not held since the load: either failed closed, sending nothing that
  // counts, or the file cannot be had at all.
  if (!daily.file) return;

  // The file is read again, so that the save keeps every record in it and
  // only updates the caller's own, which is as it was at the load.
  DailyContents contents;
  if (!readDailyFile(*daily.file, sessionTime, contents)) return;
  size_t slot = findEntry(contents, caller.address);
  if (slot == contents.entries.size()) {
    if (contents.entries.size() >= kMaxDailyEntries) return;  // count cannot grow
    DailyEntry e;
    e.address = caller.address;
    try {
      contents.entries.push_back(e);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  const DailyCharge c = chargeOf(caller, sessionTime, totals);
  contents.entries[slot].files = c.filesAfter;
  contents.entries[slot].bytes = c.bytesAfter;
  // A charge that cannot be written is left in the record, for a later run
  // to complete.
  if (writeDailyFile(*daily.file, sessionTime, contents))
    recordCharged(record);
  else
    leaveRunRecord(record);
}

}  // namespace trq
