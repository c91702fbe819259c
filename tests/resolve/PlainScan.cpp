// The file base scan in its plain form (PlainScan.h).
#include "PlainScan.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/FileOps.h"
#include "host/PathRules.h"
#include "resolve/FileBase.h"
#include "resolve/FileBaseFormat.h"
#include "resolve/FileListing.h"
#include "resolve/ResolveObserver.h"
#include "session/Console.h"
#include "session/FileNames.h"

namespace trq::test {
namespace {

// Walks the file index record by record and turns the requests that fit into matches, telling the
// observer the verdict on each request whose patterns accept the name. run() puts the current
// record's name and area number into members that the other methods read, so these must be set
// before a record is worked on. For each record, matches still without an area are settled first,
// then the requests are tried in table order. The area record is loaded on first need and kept
// until the next index record. A missing index or area file and a lack of memory end the scan with
// a fatal status.
constexpr size_t kDescriptionBufferSize = 2048;
constexpr int kMaxDuplicateNumber = 999;

// Before and after the first dot.
std::string_view basePart(std::string_view name) {
  // Without a dot, find gives npos and the minimum takes the whole name; "A.B.C" gives "A" here
  // and "B.C" as its extension.
  return name.substr(0, std::min(name.find('.'), name.size()));
}
std::string_view extensionPart(std::string_view name) {
  // The extension is returned uncut. Patterns are tried on its first three characters, while
  // duplicates are compared by all of it: FILE.ZIPX fits the pattern ZIP but is no duplicate of
  // FILE.ZIP by name.
  const size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The name by which duplicates are compared: a local copy's rule name.
std::string_view comparedName(const MatchEntry& m) {
  return m.localCopy && !m.ruleName.empty() ? m.ruleName.view() : m.fileName.view();
}

class PlainScan {
 public:
  PlainScan(Session& s, CopyFiles& copies) : s_(s), copies_(copies) {}

  Status run() {
    const std::string indexPath = s_.settings.bbsDir.str() + std::string(fileNames::kIndex);
    auto index =
        s_.env.open(indexPath, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
    if (!index)
      return Status::fatalError(kExitMissingFile, "Tessaran indexfile %s not found",
                                indexPath.c_str());
    const std::string areaPath = s_.settings.bbsDir.str() + std::string(fileNames::kAreas);
    areas_ = s_.env.open(areaPath, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
    if (!areas_)
      return Status::fatalError(
          kExitMissingFile, "Tessaran file area configuration file %s not found", areaPath.c_str());
    printConsole(s_.env, "Scanning filebase...\n");
    std::string bytes;
    char buffer[4096];
    for (long n; (n = index->read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
    // The bound leaves out an incomplete record at the end, and workLeft() is asked again before
    // each record, so the scan can stop early.
    for (size_t at = 0; at + kIndexRecordSize <= bytes.size() && workLeft();
         at += kIndexRecordSize) {
      const auto* record = reinterpret_cast<const unsigned char*>(bytes.data() + at);
      name_.assign(indexedName(record));
      area_ = readLE16(record + kIndexNameField);
      // Clearing this flag makes loadArea() read again for the new record; otherwise the area of
      // the previous record would be used.
      areaTried_ = false;
      magicPass();
      for (RequestEntry& q : s_.requests) {
        // A full table ends the requests for this record only. The outer loop goes on as long as a
        // match still waits for its area.
        if (s_.matches.full()) break;
        tryRequest(q);
      }
    }
    return Status::ok();
  }

 private:
  bool pending() const {
    for (const MatchEntry& m : s_.matches)
      if (m.area == -1) return true;
    return false;
  }
  bool workLeft() const {
    // Waiting matches need no new room in the table, so they keep the scan going even when it is
    // full. After that, both room and a request that is not magic are needed.
    if (pending()) return true;
    if (s_.matches.full()) return false;
    for (const RequestEntry& q : s_.requests)
      if (!q.isMagic) return true;
    return false;
  }

  // The record of the record's area, read anew.
  bool loadArea() {
    // A failed load is remembered as well, so each index record costs at most one attempt.
    if (areaTried_) return areaValid_;
    areaTried_ = true;
    areaValid_ = false;
    if (area_ == 0) return false;
    std::array<unsigned char, kAreaRecordSize> raw{};
    // Area numbers begin at 1: area 3 starts at twice the record size. Area 0 is turned away
    // above, since it would give a negative offset.
    if (!areas_->seek(int64_t(area_ - 1) * int64_t(kAreaRecordSize), host::Whence::Start))
      return false;
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the pieces are gathered until the record is
    // complete; the end of the file or an error before that makes the area invalid.
    for (long n; got < raw.size() && (n = areas_->read(raw.data() + got, raw.size() - got)) > 0;)
      got += size_t(n);
    if (got < raw.size()) return false;
    record_ = decodeAreaRecord(raw.data());
    areaDir_ = record_.filePath;
    if (areaDir_.empty() || !host::isPathSeparator(areaDir_.back())) areaDir_ += '\\';
    areaValid_ = true;
    return true;
  }

  void describe(MatchEntry& m) {
    std::string text;
    const int length =
        fileListing(s_.env, record_.listingPath, name_, text, kDescriptionBufferSize);
    if (length <= 0) return;
    // Running out of memory while storing the text costs the match its description, not its place
    // in the table.
    try {
      m.description = text.substr(0, size_t(length));
    } catch (const std::bad_alloc&) {
      m.description.reset();
    }
  }

  // Any two path separators count as equal and letters are compared without case, so "C:\Files/"
  // equals "c:/FILES\".
  static bool samePathText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!(host::isPathSeparator(a[i]) && host::isPathSeparator(b[i])) &&
          upperAscii(a[i]) != upperAscii(b[i]))
        return false;
    return true;
  }

  void magicPass() {
    for (MatchEntry& m : s_.matches) {
      if (m.area != -1 || !equalsIgnoreCase(m.fileName.view(), name_)) continue;
      // The area is loaded only once a waiting name fits. If that fails, the whole pass ends,
      // because the remaining matches would need the same area record.
      if (!loadArea()) return;
      // The same file name may be indexed in several areas; only the one whose directory is the
      // match's own settles it.
      if (!samePathText(m.dir.view(), areaDir_)) continue;
      m.area = area_;
      describe(m);
    }
  }

  void tell(const RequestEntry& q, ScanVerdict verdict, int32_t decidedBy = -1,
            std::string_view path = {}, const host::FoundFile* found = nullptr,
            int32_t matchIndex = -1) {
    if (!s_.observer) return;
    const MatchEntry* m = matchIndex >= 0 ? &s_.matches[size_t(matchIndex)] : nullptr;
    // The level is reported as -1 as long as no area record has been loaded for this index record.
    s_.observer->scanDecided({.request = q,
                              .fileName = name_,
                              .area = area_,
                              .verdict = verdict,
                              .level = areaTried_ && areaValid_ ? int32_t(record_.level) : -1,
                              .maxLevel = s_.maxLevel(),
                              .decidedBy = decidedBy,
                              .path = path,
                              .found = found,
                              .matchIndex = matchIndex,
                              .copyRuleName = m && m->localCopy ? m->ruleName.view() : ""});
  }

  void tryRequest(RequestEntry& q) {
    if (q.isMagic) return;
    const std::string_view base = basePart(name_);
    const std::string_view ext = extensionPart(name_);
    // A request whose patterns do not fit is passed over without a verdict; from here on, each way
    // out tells the observer one.
    if (wildMatch(base, q.basePattern.view()) != 0) return;
    if (wildMatch(ext.substr(0, 3), q.extPattern.view()) != 0) return;
    if (!loadArea()) return tell(q, ScanVerdict::NoAreaRecord);
    if (int32_t(record_.level) > s_.maxLevel()) return tell(q, ScanVerdict::LevelTooHigh);
    // The matches of the same base: refused by name or by base, or counted.
    int duplicates = 0;
    // With FILE.ZIP already matched, FILE.TXT is refused unless checkExtension is set. A second
    // FILE.ZIP is refused unless sendDupeName is set, and is then counted. The first match that
    // refuses is the one reported.
    for (int32_t i = 0; i < s_.matches.count(); ++i) {
      const std::string_view other = comparedName(s_.matches[size_t(i)]);
      if (!equalsIgnoreCase(basePart(other), base)) continue;
      if (equalsIgnoreCase(extensionPart(other), ext)) {
        if (!s_.settings.sendDupeName) return tell(q, ScanVerdict::DuplicateName, i);
        ++duplicates;
      } else if (!s_.settings.checkExtension) {
        return tell(q, ScanVerdict::DuplicateBase, i);
      }
    }
    // The name is about to become part of a search path, where a wildcard could find several files
    // and a separator or colon could lead to another directory.
    for (char c : name_)
      if (c == '*' || c == '?' || c == ':' || host::isPathSeparator(c))
        return tell(q, ScanVerdict::NotOneFile);
    const std::string path = indexedFilePath(record_.filePath, name_);
    const std::vector<host::FoundFile> found = s_.env.findFiles(path);
    if (found.empty()) return tell(q, ScanVerdict::NotOnDisk, -1, path);
    const host::FoundFile& file = found.front();
    const int32_t size = sizeField(file.size);
    // Duplicates allowed by name are still refused when the size is the same too. The sizes
    // compared are the limited ones from sizeField().
    if (duplicates > 0) {
      for (int32_t i = 0; i < s_.matches.count(); ++i) {
        const MatchEntry& m = s_.matches[size_t(i)];
        if (equalsIgnoreCase(basePart(comparedName(m)), base) &&
            equalsIgnoreCase(extensionPart(comparedName(m)), ext) && m.size == size)
          return tell(q, ScanVerdict::DuplicateSize, i, path, &file);
      }
    }
    // The file must be strictly newer: a time equal to updateAfter is refused.
    if (!(file.time > q.updateAfter)) return tell(q, ScanVerdict::NotNewer, -1, path, &file);
    // The entry is added after all refusals, so a refused file leaves nothing behind in the table.
    MatchEntry* m = s_.matches.add();
    if (!m) return tell(q, ScanVerdict::TableFull, -1, path, &file);
    const int32_t index = s_.matches.count() - 1;
    m->size = size;
    m->isFree = record_.freeArea != 0 && s_.settings.freeFiles;
    m->area = area_;
    // A copy is tried only if a copy directory is set and the area asks for it; if it is not made,
    // the match names the original file.
    const bool copied = !s_.settings.copyLocalDir.empty() &&
                        (record_.areaFlags & kAreaFlagCopyLocal) &&
                        makeLocalCopy(duplicates, path, file, *m);
    if (!copied) {
      split(path, *m);
      m->hostPath = file.hostPath;
    }
    describe(*m);
    q.found = true;
    tell(q, ScanVerdict::Matched, -1, path, &file, index);
  }

  static int32_t sizeField(int64_t size) {
    // Sizes beyond the 32-bit field are held at its maximum and negative ones become 0, instead of
    // wrapping round.
    return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
           : size < 0                                 ? 0
                                                      : int32_t(size);
  }

  static bool split(std::string_view path, MatchEntry& m) {
    const host::PathText parts = host::splitLastComponent(path);
    // Both lengths are checked before either field is written, so the match gets both parts or
    // neither.
    if (parts.dir.size() > decltype(m.dir)::capacity ||
        parts.name.size() > decltype(m.fileName)::capacity)
      return false;
    m.dir = parts.dir;
    m.fileName = parts.name;
    return true;
  }

  bool copyNameTaken(std::string_view name) const {
    for (const MatchEntry& m : s_.matches)
      if (m.localCopy && equalsIgnoreCase(m.fileName.view(), name)) return true;
    return false;
  }

  bool makeLocalCopy(int duplicates, const std::string& source, const host::FoundFile& file,
                     MatchEntry& m) {
    // The callback lets the copying code ask whether an earlier local copy in the match table
    // already bears a name.
    return trq::makeLocalCopy(
        s_.env, s_.settings, copies_, name_, duplicates, source, file,
        [&](std::string_view name) { return copyNameTaken(name); }, m);
  }

  Session& s_;
  CopyFiles& copies_;
  std::unique_ptr<host::File> areas_;
  // The index record in hand and its area.
  std::string name_;
  uint16_t area_ = 0;
  // areaValid_, record_ and areaDir_ speak of the current index record only while areaTried_ is
  // set.
  bool areaTried_ = false;
  bool areaValid_ = false;
  AreaRecord record_;
  std::string areaDir_;
};

}  // namespace

Status plainScanFileBase(Session& s, CopyFiles& copies) {
  try {
    PlainScan scan(s, copies);
    return scan.run();
  } catch (const std::bad_alloc&) {
    return Status::fatalError(kExitNoMemory, "not enough memory; turn swapping on!");
  }
}

}  // namespace trq::test
