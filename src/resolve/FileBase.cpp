#include "resolve/FileBase.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/FileOps.h"
#include "host/PathRules.h"
#include "resolve/FileBaseFormat.h"
#include "resolve/FileListing.h"
#include "resolve/IndexReader.h"
#include "resolve/PatternAutomaton.h"
#include "resolve/ResolveObserver.h"
#include "session/Console.h"
#include "session/FileNames.h"

namespace trq {

namespace {

constexpr size_t kDescriptionBufferSize = 2048;
// Highest duplicate number that still fits a three-character extension.
constexpr int kMaxDuplicateNumber = 999;

// The text before the first '.' (all of it when there is none).
std::string_view baseOf(std::string_view name) {
  size_t dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The text after the first '.' (empty when there is none).
std::string_view extensionOf(std::string_view name) {
  size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The name by which the duplicate tests compare a match: a local copy's
// name by the copy-naming rule, whatever name it had to take on disk.
std::string_view comparedName(const MatchEntry& m) {
  return m.localCopy && !m.ruleName.empty() ? m.ruleName.view() : m.fileName.view();
}

// Equal path texts when they differ only in the kind of separator and in the
// case of ASCII letters.
bool samePathText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (isPathSeparator(a[i]) && isPathSeparator(b[i])) continue;
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// An index name that cannot name a file in its area's directory: one that
// holds a wildcard, a drive or a separator would make the search look for
// other files or in another directory.
bool namesOneFile(std::string_view name) {
  for (char c : name)
    if (c == '*' || c == '?' || c == ':' || isPathSeparator(c)) return false;
  return true;
}

// Splits a path at its last separator into dir (with the separator) and
// fileName. False when either part does not fit its field.
bool splitPath(std::string_view path, MatchEntry& m) {
  const host::PathText parts = host::splitLastComponent(path);
  if (parts.dir.size() > decltype(m.dir)::capacity ||
      parts.name.size() > decltype(m.fileName)::capacity)
    return false;
  m.dir = parts.dir;
  m.fileName = parts.name;
  return true;
}

int32_t sizeField(int64_t size) {
  if (size > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (size < 0) return 0;
  return static_cast<int32_t>(size);
}

// Everything the scan keeps between index records.
class Scan {
 public:
  Scan(host::Env& env, const Settings& settings, const Caller& caller, RequestTable& requests,
       MatchTable& matches, CopyFiles& copies, ResolveObserver* observer,
       const ScanOptions& options)
      : env_(env),
        settings_(settings),
        maxLevel_(settings.maxLevel[size_t(caller.callerClass)]),
        requests_(requests),
        matches_(matches),
        copies_(copies),
        observer_(observer),
        options_(options) {}

  Status run();

 private:
  // The index record in hand.
  struct Record {
    std::string fileName;   // at most 12 characters
    std::string_view base;  // in fileName: before the first '.'
    std::string_view ext;   // in fileName: at most 3 characters after the first '.'
    // In fileName: everything after the first '.'. The duplicate tests
    // compare names by it, so that a name whose extension is longer than 3
    // characters (INDEX.HTML, A.TAR.GZ) is the same name in every area.
    std::string_view wholeExt;
    uint16_t area = 0;
    // The base in upper case, formed when a duplicate test first needs it.
    const std::string& upperBase() const {
      if (!upperDone) {
        upper = upperCased(base);
        upperDone = true;
      }
      return upper;
    }
    mutable std::string upper;
    mutable bool upperDone = false;
  };

  void decode(const unsigned char* p, Record& r);
  void fastBlock(const unsigned char* block, size_t records, Record& r);
  void fastRecord(const unsigned char* p, Record& r);
  bool loadArea(const Record& r);
  std::optional<AreaRecord> readArea(uint16_t area);
  void useArea(const AreaRecord& area);
  void magicPass(const Record& r);
  void requestPass(const Record& r);
  void tryRequest(const Record& r, RequestEntry& q);
  // -1: refused (decidedBy: the match that decided, why: by its name or by
  // its base); otherwise the number of matches of the same name.
  int firstDuplicateTest(const Record& r, int32_t& decidedBy, ScanVerdict& why) const;
  bool secondDuplicateTest(const Record& r, int32_t size, int32_t& decidedBy) const;
  // The index of the match added; -1 when the table has no room.
  int32_t addMatch(const Record& r, RequestEntry& q, int duplicates, const host::FoundFile& found,
                   const std::string& path);
  bool makeLocalCopy(const Record& r, int duplicates, const std::string& source,
                     const host::FoundFile& file, MatchEntry& m);
  void attachDescription(const Record& r, int32_t matchIndex);
  // Tells the observer, when there is one, the decision about the record.
  void tell(const Record& r, const RequestEntry& q, ScanVerdict verdict, int32_t decidedBy = -1,
            std::string_view path = {}, const host::FoundFile* found = nullptr,
            int32_t matchIndex = -1);
  void indexMatch(int32_t i);
  bool workLeft() const;

  host::Env& env_;
  const Settings& settings_;
  const int32_t maxLevel_;  // the caller's class's
  RequestTable& requests_;
  MatchTable& matches_;
  CopyFiles& copies_;
  ResolveObserver* const observer_;
  const ScanOptions options_;
  std::unique_ptr<host::File> index_;
  std::unique_ptr<host::File> areas_;

  // The current area record and whether it was read for the record in hand.
  bool areaTried_ = false;
  bool areaValid_ = false;
  AreaRecord area_;
  std::string areaDir_;  // filePath with a separator at its end

  // Matches by upper-cased base name of their fileName, in table order.
  std::unordered_map<std::string, std::vector<int32_t>> byBase_;
  // Magic matches still without an area, by upper-cased fileName.
  std::unordered_map<std::string, std::vector<int32_t>> pendingMagic_;
  int32_t pendingCount_ = 0;
  // Upper-cased names of this run's local copies that are still to be sent.
  std::unordered_set<std::string> localNames_;
  bool requestsLive_ = false;  // some request is not magic, and the table has room

  // The requests an index name matches come from the automaton (none when it would be too large:
  // then every request is tried), a magic match is looked for only under a name's first letter, and
  // the descriptions are looked up after the scan.
  std::optional<PatternAutomaton> automaton_;
  // The first bytes, in either case, of the waiting magic matches' names.
  bool magicInitial_[256] = {};
  std::vector<uint32_t> candidates_;
  ListingLookups lookups_;
  // The area records read so far (none: it cannot be read), up to a bound.
  static constexpr size_t kAreaCacheSize = 4096;
  std::unordered_map<uint16_t, std::optional<AreaRecord>> areaCache_;
};

bool Scan::loadArea(const Record& r) {
  if (areaTried_) return areaValid_;
  areaTried_ = true;
  areaValid_ = false;
  // Area 0 and areas beyond the end of FILECFG.TES have no record.
  if (r.area == 0) return false;
  // Each area's record is read once in the run.
  auto known = areaCache_.find(r.area);
  if (known == areaCache_.end()) {
    if (areaCache_.size() >= kAreaCacheSize) areaCache_.clear();
    known = areaCache_.emplace(r.area, readArea(r.area)).first;
  }
  if (!known->second) return false;
  useArea(*known->second);
  return true;
}

void Scan::useArea(const AreaRecord& area) {
  area_ = area;
  areaDir_ = area_.filePath;
  if (areaDir_.empty() || !isPathSeparator(areaDir_.back())) areaDir_ += '\\';
  areaValid_ = true;
}

// The record of the area; none when it cannot be read whole.
std::optional<AreaRecord> Scan::readArea(uint16_t area) {
  std::array<unsigned char, kAreaRecordSize> raw{};
  if (!areas_->seek(int64_t(area - 1) * int64_t(kAreaRecordSize), host::Whence::Start))
    return std::nullopt;
  size_t got = 0;
  while (got < raw.size()) {
    long n = areas_->read(raw.data() + got, raw.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < raw.size()) return std::nullopt;
  return decodeAreaRecord(raw.data());
}

// The description is looked up once the scan is done (lookups_).
void Scan::attachDescription(const Record& r, int32_t matchIndex) {
  lookups_.add(area_.listingPath, r.fileName, matchIndex);
}

void Scan::magicPass(const Record& r) {
  if (pendingCount_ == 0) return;
  auto it = pendingMagic_.find(upperCased(r.fileName));
  if (it == pendingMagic_.end()) return;
  for (int32_t i : it->second) {
    MatchEntry& m = matches_[size_t(i)];
    if (m.area != -1) continue;
    if (!loadArea(r)) return;
    if (!samePathText(m.dir.view(), areaDir_)) continue;
    m.area = r.area;
    --pendingCount_;
    attachDescription(r, i);
  }
}

int Scan::firstDuplicateTest(const Record& r, int32_t& decidedBy, ScanVerdict& why) const {
  auto it = byBase_.find(r.upperBase());
  if (it == byBase_.end()) return 0;
  int count = 0;
  for (int32_t i : it->second) {
    std::string_view ext = extensionOf(comparedName(matches_[size_t(i)]));
    if (equalsIgnoreCase(ext, r.wholeExt)) {
      if (!settings_.sendDupeName) {
        decidedBy = i;
        why = ScanVerdict::DuplicateName;
        return -1;
      }
      ++count;
    } else if (!settings_.checkExtension) {
      decidedBy = i;
      why = ScanVerdict::DuplicateBase;
      return -1;
    }
  }
  return count;
}

bool Scan::secondDuplicateTest(const Record& r, int32_t size, int32_t& decidedBy) const {
  auto it = byBase_.find(r.upperBase());
  if (it == byBase_.end()) return true;
  for (int32_t i : it->second) {
    const MatchEntry& m = matches_[size_t(i)];
    if (equalsIgnoreCase(extensionOf(comparedName(m)), r.wholeExt) && m.size == size) {
      decidedBy = i;
      return false;
    }
  }
  return true;
}

void Scan::indexMatch(int32_t i) {
  const MatchEntry& m = matches_[size_t(i)];
  byBase_[upperCased(baseOf(comparedName(m)))].push_back(i);
  if (m.localCopy) localNames_.insert(upperCased(m.fileName.view()));
}

bool Scan::makeLocalCopy(const Record& r, int duplicates, const std::string& source,
                         const host::FoundFile& file, MatchEntry& m) {
  return trq::makeLocalCopy(
      env_, settings_, copies_, r.fileName, duplicates, source, file,
      [&](std::string_view name) { return localNames_.count(upperCased(name)) != 0; }, m);
}

int32_t Scan::addMatch(const Record& r, RequestEntry& q, int duplicates,
                       const host::FoundFile& found, const std::string& path) {
  MatchEntry* m = matches_.add();
  if (!m) return -1;
  const int32_t index = matches_.count() - 1;
  m->size = sizeField(found.size);
  m->isFree = area_.freeArea != 0 && settings_.freeFiles;
  m->badPassword = false;
  m->overLimit = false;
  m->localCopy = false;
  m->area = r.area;
  bool copied = false;
  if (!settings_.copyLocalDir.empty() && (area_.areaFlags & kAreaFlagCopyLocal))
    copied = makeLocalCopy(r, duplicates, path, found, *m);
  if (!copied) {
    // The original in its area. It always fits: filePath has at most 80
    // characters, the name at most 12 and holds no separator.
    splitPath(path, *m);
    m->hostPath = found.hostPath;
  }
  if (m->localCopy) lookups_.created(m->dir.str() + m->fileName.str());
  attachDescription(r, index);
  q.found = true;
  indexMatch(index);
  requestsLive_ = !matches_.full();
  return index;
}

void Scan::tell(const Record& r, const RequestEntry& q, ScanVerdict verdict, int32_t decidedBy,
                std::string_view path, const host::FoundFile* found, int32_t matchIndex) {
  if (!observer_) return;
  const MatchEntry* m = matchIndex >= 0 ? &matches_[size_t(matchIndex)] : nullptr;
  observer_->scanDecided({.request = q,
                          .fileName = r.fileName,
                          .area = r.area,
                          .verdict = verdict,
                          .level = areaTried_ && areaValid_ ? int32_t(area_.level) : -1,
                          .maxLevel = maxLevel_,
                          .decidedBy = decidedBy,
                          .path = path,
                          .found = found,
                          .matchIndex = matchIndex,
                          .copyRuleName = m && m->localCopy ? m->ruleName.view() : ""});
}

void Scan::tryRequest(const Record& r, RequestEntry& q) {
  if (q.isMagic) return;
  if (wildMatch(r.base, q.basePattern.view()) != 0) return;
  if (wildMatch(r.ext, q.extPattern.view()) != 0) return;
  if (!loadArea(r)) return tell(r, q, ScanVerdict::NoAreaRecord);
  if (int32_t(area_.level) > maxLevel_) return tell(r, q, ScanVerdict::LevelTooHigh);
  int32_t decidedBy = -1;
  ScanVerdict why = ScanVerdict::DuplicateName;
  int duplicates = firstDuplicateTest(r, decidedBy, why);
  if (duplicates < 0) return tell(r, q, why, decidedBy);
  if (!namesOneFile(r.fileName)) return tell(r, q, ScanVerdict::NotOneFile);
  std::string path = indexedFilePath(area_.filePath, r.fileName);
  std::vector<host::FoundFile> found = env_.findFiles(path);
  // Listed in the index, not on disk.
  if (found.empty()) return tell(r, q, ScanVerdict::NotOnDisk, -1, path);
  const host::FoundFile& file = found.front();
  if (duplicates > 0 && !secondDuplicateTest(r, sizeField(file.size), decidedBy))
    return tell(r, q, ScanVerdict::DuplicateSize, decidedBy, path, &file);
  if (!(file.time > q.updateAfter)) return tell(r, q, ScanVerdict::NotNewer, -1, path, &file);
  const int32_t index = addMatch(r, q, duplicates, file, path);
  tell(r, q, index < 0 ? ScanVerdict::TableFull : ScanVerdict::Matched, -1, path, &file, index);
}

void Scan::requestPass(const Record& r) {
  for (RequestEntry& q : requests_) {
    if (matches_.full()) return;
    tryRequest(r, q);
  }
}

// False once no later index record can change anything: no magic match
// waits for its area and no request can add a match.
bool Scan::workLeft() const {
  return pendingCount_ > 0 || requestsLive_;
}

Status Scan::run() {
  std::string indexPath = settings_.bbsDir.str() + std::string(fileNames::kIndex);
  index_ = env_.open(indexPath, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
  if (!index_)
    return Status::fatalError(kExitMissingFile, "Tessaran indexfile %s not found",
                              indexPath.c_str());
  std::string areaPath = settings_.bbsDir.str() + std::string(fileNames::kAreas);
  areas_ = env_.open(areaPath, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
  if (!areas_)
    return Status::fatalError(
        kExitMissingFile, "Tessaran file area configuration file %s not found", areaPath.c_str());
  printConsole(env_, "Scanning filebase...\n");

  byBase_.reserve(matches_.capacity());
  for (int32_t i = 0; i < matches_.count(); ++i) {
    indexMatch(i);
    const MatchEntry& m = matches_[size_t(i)];
    if (m.area == -1) {
      pendingMagic_[upperCased(m.fileName.view())].push_back(i);
      ++pendingCount_;
    }
  }
  requestsLive_ = !matches_.full() && std::any_of(requests_.begin(), requests_.end(),
                                                  [](const RequestEntry& q) { return !q.isMagic; });

  automaton_.emplace(requests_);
  if (!automaton_->usable()) automaton_.reset();
  for (const MatchEntry& m : matches_) {
    if (m.area != -1) continue;
    const char initial = upperAscii(m.fileName[0]);
    magicInitial_[static_cast<unsigned char>(initial)] = true;
    if (initial >= 'A' && initial <= 'Z')
      magicInitial_[static_cast<unsigned char>(initial - 'A' + 'a')] = true;
  }

  Record r;
  IndexReader blocks(*index_, options_.indexBlockRecords);
  bool firstBlock = true;
  while (workLeft()) {
    const IndexReader::Block block = blocks.next();
    if (block.records == 0) break;
    // The order of the automaton's places suits the names of the first block.
    if (automaton_ && firstBlock) automaton_->tune(block.data, block.records, kIndexRecordSize);
    firstBlock = false;
    fastBlock(block.data, block.records, r);
  }
  index_.reset();
  areas_.reset();
  lookups_.answer(env_, kDescriptionBufferSize, [this](int32_t i, std::string description) {
    matches_[size_t(i)].description = std::move(description);
  });
  return Status::ok();
}

void Scan::decode(const unsigned char* p, Record& r) {
  r.fileName.assign(indexedName(p));
  r.area = readLE16(p + kIndexNameField);
  r.base = baseOf(r.fileName);
  r.wholeExt = extensionOf(r.fileName);
  r.ext = r.wholeExt.substr(0, 3);
  r.upperDone = false;
  areaTried_ = false;
}

// A block of index records: a glance at each record's first bytes leaves
// the few that may need more.
void Scan::fastBlock(const unsigned char* block, size_t records, Record& r) {
  // A magic match that is found within the block leaves more records
  // passed than needed, never fewer. A block is only read while there is
  // work: without live requests, some magic match waits.
  const bool magic = pendingCount_ > 0;
  candidates_.resize(records);
  size_t n = 0;
  if (requestsLive_ && automaton_ && magic) {
    for (size_t k = 0; k < records; ++k) {
      const unsigned char* p = block + k * kIndexRecordSize;
      candidates_[n] = uint32_t(k);
      n += size_t(magicInitial_[p[0]] | automaton_->mayBegin(p));
    }
  } else if (requestsLive_ && automaton_) {
    for (size_t k = 0; k < records; ++k) {
      candidates_[n] = uint32_t(k);
      n += automaton_->mayBegin(block + k * kIndexRecordSize);
    }
  } else if (requestsLive_) {
    for (size_t k = 0; k < records; ++k) candidates_[n++] = uint32_t(k);
  } else {
    for (size_t k = 0; k < records; ++k) {
      candidates_[n] = uint32_t(k);
      n += magicInitial_[block[k * kIndexRecordSize]];
    }
  }
  for (size_t c = 0; c < n && workLeft(); ++c)
    fastRecord(block + size_t(candidates_[c]) * kIndexRecordSize, r);
}

// One index record: it is decoded only when a waiting magic match may bear
// its name or a request's patterns match it, and only the requests that
// match are tried, in table order.
void Scan::fastRecord(const unsigned char* p, Record& r) {
  bool decoded = false;
  if (pendingCount_ > 0 && magicInitial_[p[0]]) {
    decode(p, r);
    decoded = true;
    magicPass(r);
  }
  if (!requestsLive_) return;
  if (!automaton_) {
    if (!decoded) decode(p, r);
    requestPass(r);
    return;
  }
  if (!automaton_->mayBegin(p)) return;
  const uint64_t* alive = automaton_->match(p);
  if (!alive) return;
  if (!decoded) decode(p, r);
  for (size_t w = 0; w < automaton_->words(); ++w) {
    for (uint64_t bits = alive[w]; bits != 0; bits &= bits - 1) {
      if (matches_.full()) return;
      tryRequest(r, requests_[w * 64 + size_t(__builtin_ctzll(bits))]);
    }
  }
}

}  // namespace

Status scanFileBase(host::Env& env, const Settings& settings, const Caller& caller,
                    RequestTable& requests, MatchTable& matches, CopyFiles& copies,
                    ResolveObserver* observer, const ScanOptions& options) {
  try {
    Scan scan(env, settings, caller, requests, matches, copies, observer, options);
    return scan.run();
  } catch (const std::bad_alloc&) {
    return Status::fatalError(kExitNoMemory, "not enough memory; turn swapping on!");
  }
}

int wildMatch(std::string_view name, std::string_view pattern) {
  constexpr int kEnd = -1;  // the end mark of a text
  size_t n = 0;
  for (size_t k = 0; k <= pattern.size(); ++k) {
    const int p = k < pattern.size() ? static_cast<unsigned char>(pattern[k]) : kEnd;
    const int c = n < name.size() ? static_cast<unsigned char>(name[n]) : kEnd;
    if (p != '?' && p != c) return 1;
    if (n < name.size()) ++n;
  }
  return 0;
}

std::string localCopyName(std::string_view fileName, int duplicateCount) {
  if (duplicateCount <= 0) return std::string(fileName);
  if (duplicateCount > kMaxDuplicateNumber) return std::string();
  std::string number = std::to_string(duplicateCount);
  std::string name(fileName);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    name += '.';
    name += number;
  } else {
    size_t keep = name.size() - dot - 1;
    if (keep + number.size() > 3) keep = 3 - number.size();
    name.resize(dot + 1 + keep);
    name += number;
  }
  if (name.size() > decltype(MatchEntry::fileName)::capacity) return std::string();
  return name;
}

// Copies the file to copyLocalDir and lets the match name the copy. The copy
// is written under a temporary name and, once whole, renamed to the first
// name, from the one its duplicate number gives, that neither an earlier
// local copy of this run carries nor a file on disk has: it never replaces a
// file that another run (sharing the directory) may be sending, and no
// partial copy ever has a copy's name. False when no copy could be made;
// nothing is then left in copyLocalDir.
bool makeLocalCopy(host::Env& env, const Settings& settings, CopyFiles& copies,
                   std::string_view indexName, int duplicates, const std::string& source,
                   const host::FoundFile& file,
                   const std::function<bool(std::string_view)>& copyNameTaken, MatchEntry& m) {
  std::string dir = settings.copyLocalDir.str();
  if (!isPathSeparator(dir.back())) dir += '\\';
  const std::string ruleName = localCopyName(indexName, duplicates);
  if (ruleName.empty()) return false;  // the number does not fit the name
  // A local directory that is the area's own directory (by its name, or
  // through a link): the mailer would erase the original, or send it under
  // another name.
  MatchEntry copy;
  if (!splitPath(dir + ruleName, copy) || env.sameFile(host::splitLastComponent(source).dir, dir))
    return false;
  if (!copies.prepare(source, file.size, dir)) return false;
  for (int d = duplicates; d <= kMaxDuplicateNumber; ++d) {
    const std::string name = localCopyName(indexName, d);
    if (name.empty()) break;  // the number does not fit the name
    if (copyNameTaken(name)) continue;
    const std::string local = dir + name;
    if (!splitPath(local, copy)) break;
    const std::optional<std::string> placed = copies.place(local);
    if (!placed) continue;
    m.dir = copy.dir;
    m.fileName = copy.fileName;
    m.ruleName = ruleName;
    m.localCopy = true;
    m.hostPath = *placed;
    return true;
  }
  copies.discard();
  return false;
}

}  // namespace trq
