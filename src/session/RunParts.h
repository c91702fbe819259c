// The parts of a run that the phases share: the settings, the caller, the
// tables of requests, matches and magic names, the totals, the outcome and
// the lines of the activity log's block. The Session of a run
// (run/Session.h) holds them, with the files that the run makes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Env.h"
#include "session/Text.h"

namespace trq {

// A network address zone:net/node.point.
struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

// Reads "zone:net/node.point" into the address, in this order, and stops at
// the first character that does not fit; the fields after that point keep
// the values they had. Returns the number of fields read.
int parseAddress(std::string_view text, NetAddress& address);
// "%hu:%hu/%hu.%hu"
std::string addressText(const NetAddress& address);

// Indexes the limit arrays.
enum class CallerClass : int { Unsecure = 0, Secure = 1, Listed = 2 };

enum class ReportMode : int { ReportAlways = 0, ReportOnErrors = 1, ReportNever = 2 };

// One line of the request list.
struct RequestEntry {
  bool isMagic = false;
  Text<20> password;
  Text<31> name;  // upper-cased
  Text<8> basePattern;
  Text<3> extPattern;
  uint32_t updateAfter = 0;  // 0: not an update request
  bool found = false;
};

// One file selected for the caller.
struct MatchEntry {
  Text<114> dir;  // ends with a separator; empty for the current directory
  Text<12> fileName;
  int32_t size = 0;
  std::optional<std::string> description;  // lines separated by LF, at most 2,047 characters
  bool isFree = false;
  bool overLimit = false;
  bool badPassword = false;
  bool localCopy = false;
  // A local copy's name by the copy-naming rule, which the duplicate tests
  // compare; the copy on disk (fileName) carries a later number when that
  // name was taken.
  Text<12> ruleName;
  // 1-based file area; -1 while the file has not been found in the file base.
  // Held in 32 bits so that area numbers above 32767 keep their value.
  int32_t area = -1;
  // Where the file (or its local copy) is, as the host found it: a host
  // path, '/' separators, the letter case on disk.
  std::string hostPath;
};

// One line of the magic list.
struct MagicEntry {
  Text<20> name;
  Text<127> path;
  Text<20> password;
};

// A table with a capacity fixed once at start-up. Entries are added from
// index 0 upward; a full table takes no more.
template <typename T>
class FixedTable {
 public:
  // Reserves room for the capacity; false when the memory cannot be had.
  bool allocate(size_t capacity) noexcept {
    try {
      entries_.clear();
      entries_.reserve(capacity);
    } catch (...) {
      return false;
    }
    capacity_ = capacity;
    return true;
  }
  size_t capacity() const { return capacity_; }
  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  bool full() const { return entries_.size() >= capacity_; }
  void clear() { entries_.clear(); }
  // Appends an entry; null when the table is full.
  T* add() {
    if (full()) return nullptr;
    return &entries_.emplace_back();
  }
  T& operator[](size_t i) { return entries_[i]; }
  const T& operator[](size_t i) const { return entries_[i]; }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<T> entries_;
  size_t capacity_ = 0;
};

using RequestTable = FixedTable<RequestEntry>;
using MatchTable = FixedTable<MatchEntry>;
using MagicTable = FixedTable<MagicEntry>;

// The BBS directory when neither TESSARAN nor TSPATH= names one.
inline constexpr std::string_view kDefaultBbsDir = "C:\\TS";
// TESSARAN is taken only when it is shorter than this, so that bbsDir keeps
// room for its backslash and the names joined to it.
constexpr size_t kTessaranLimit = 116;

// The values of TRQ.CFG.
struct Settings {
  Text<39> sysopName{"Sysop"};
  NetAddress localAddress;
  Text<127> magicListPath;
  Text<127> bbsDir{kDefaultBbsDir};
  Text<127> logFilePath;
  Text<127> trashcanPath;
  // Indexed by CallerClass; -1 marks a limit not set until the settings are completed.
  std::array<int32_t, 3> maxFiles{-1, -1, -1};
  std::array<int32_t, 3> maxKB{-1, -1, -1};
  std::array<int32_t, 3> maxLevel{-1, -1, -1};
  bool freeFiles = false;
  bool freeMagic = false;
  bool checkExtension = false;
  bool sendDupeName = false;
  Text<127> copyLocalDir;
  Text<127> ccPacketDir;
  bool updateCounters = false;
  bool prependPlus = true;
  char keepChar = '+';
  char eraseChar = '-';
  bool sameFile = false;
  ReportMode reportMode = ReportMode::ReportAlways;
  bool srifMode = false;
  bool avoidMulti = false;
  int32_t maxFreqs = 256;
  int32_t maxMatches = 256;
  int32_t maxMagics = 256;
};

// What the daily totals keep open between their load and their save.
struct DailyState {
  std::unique_ptr<host::File> lock;  // what keeps other runs out (output/RunDirectory.h)
  std::unique_ptr<host::File> file;  // TRQTODAY.DAT; none when not open
  // The totals could not be had in time: only free files are sent, and
  // nothing is stored.
  bool unavailable = false;
};

// Who called, and where the mailer wants the lists.
struct Caller {
  NetAddress address;
  Text<39> name{"Sysop"};
  Text<39> firstName{"Sysop"};
  CallerClass callerClass = CallerClass::Unsecure;
  bool listed = false;  // named in the TRASHCAN list
  Text<127> requestListPath;
  Text<127> responseListPath;
};

// The caller's own of the three limits (maxFiles, maxKB or maxLevel of the
// settings), by its class.
inline int32_t classLimit(const std::array<int32_t, 3>& limits, const Caller& caller) {
  return limits[size_t(caller.callerClass)];
}

// What the limits count: the session's sends and the caller's earlier ones
// today, and the daily totals held between their load and their save.
struct Totals {
  int32_t sendCount = 0;
  int32_t sendBytes = 0;
  int32_t freeCount = 0;
  int32_t freeBytes = 0;
  int32_t todayFiles = 0;
  int32_t todayBytes = 0;
  DailyState daily;
};

// How the session went, for the report and the log.
struct Outcome {
  bool anyNotFound = false;
  bool anyOverLimit = false;
  bool anyBadPassword = false;
  bool anySent = false;
  bool allGood = false;
};

// The run's block of the activity log, collected while the run goes and
// appended whole at its end (session/LogBlock.h, output/ActivityLog.h).
struct ActivityLogBlock {
  bool open = false;  // LOGFILE= names a log that this run writes to
  std::string lines;  // the block so far; every line ends with "\n"
  explicit operator bool() const { return open; }
};

// What a run may change.
struct RunPolicy {
  // False for a run that is only looked at (trq2-check explains one):
  // nothing is created, renamed, appended or removed. The scan makes no
  // local copy (a match names the copy it would get), the daily totals are
  // read without holding them, and no response list, report packet, totals,
  // download log or activity log is written. What they would write follows
  // from the parts of the run (responseListText, reportText).
  bool writes = true;
};

// Told of the resolution's decisions as they are made (resolve/ResolveObserver.h).
class ResolveObserver;

// True when the match goes to the caller: neither over its limit nor refused
// for its password.
inline bool isSent(const MatchEntry& m) {
  return !m.overLimit && !m.badPassword;
}

// The month's name, "Jan" to "Dec" for 0 to 11, or "???" for a month outside them.
const char* monthName(int month);

}  // namespace trq
