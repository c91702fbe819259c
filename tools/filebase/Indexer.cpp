/*
 * Builds a file base from directories on disk: an index of short file names, the area records, and
 * listings with the descriptions. run() holds a lock and calls indexArea() for each area, which
 * recurses into subdirectories, appends to the index as it goes and keeps the area records in
 * records_ until all areas are done. Output files are written under temporary names and renamed
 * only after all of them are complete, so an error up to that point leaves the old file base in
 * place. Problems with single names or directories are reported and counted, while a failed write
 * sets failed_ and ends the run.
 */
#include "filebase/Indexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <unordered_map>

#include "filebase/DescriptIon.h"
#include "host/ByteOrder.h"
#include "host/FileOps.h"
#include "session/FileNames.h"
#include "session/Text.h"

namespace trq::filebase {

using host::Access;
using host::Mode;
using host::Share;

namespace {

// One character of the field is kept for the NUL, which leaves 79 for a path; the same goes for
// the 12 characters of a name below.
constexpr size_t kRecordPathCharacters = kAreaTextField - 1;
constexpr size_t kLongestName = kIndexNameField - 1;
constexpr size_t kLongestBase = 8;
constexpr size_t kLongestExtension = 3;
// Files written out in blocks of this size.
constexpr size_t kBlock = 1 << 16;
// Files between two looks at the clock for the progress line.
constexpr uint64_t kFilesPerTick = 4096;

bool cannotBeServed(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
  // without the cast.
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f || c == ' ' || c == '\\' || c == '*' || c == '?' || c == ':';
}

}  // namespace

// The first test that fails decides the message. README and A.TXT pass; "A.B.C" and "NAME." are
// NotShort, the one for a second dot, the other for an empty extension.
NameFault nameFault(std::string_view name) {
  if (name.empty() || name.front() == '.') return NameFault::Hidden;
  if (name.size() > kLongestName) return NameFault::TooLong;
  for (char c : name)
    if (cannotBeServed(c)) return NameFault::Character;
  const size_t dot = name.find('.');
  // Without a dot find() gives npos, and the whole name counts as the base.
  const size_t base = std::min(dot, name.size());
  if (base > kLongestBase) return NameFault::NotShort;
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > kLongestExtension || ext.find('.') != std::string_view::npos)
      return NameFault::NotShort;
  }
  return NameFault::None;
}

// The texts are set into a line of the form "PATH: text, not indexed", so they have no capital and
// no full stop.
const char* nameFaultText(NameFault fault) {
  switch (fault) {
    case NameFault::None:
      break;
    case NameFault::Hidden:
      return "begins with a dot (trq2 never finds such a file)";
    case NameFault::TooLong:
      return "longer than 12 characters";
    case NameFault::Character:
      return "holds a blank, a control character or one of \\ * ? :";
    case NameFault::NotShort:
      return "not of the form NAME.EXT (at most 8 and 3 characters)";
  }
  return "";
}

// Five digits hold any area number up to 65535, so names of different areas cannot collide: area 7
// gives AREA00007.BBS.
std::string madeListingPath(std::string_view bbsDir, unsigned area) {
  return joinWithSeparatorOf(bbsDir, formatText("AREA%05u.BBS", area));
}

// A file of the new file base, published under a temporary name beside the
// file it replaces, written in blocks; it must outlive a crash of the
// machine.
class Indexer::Output {
 public:
  Output(host::Env& env, std::string path, Mode mode)
      : env_(env),
        path_(std::move(path)),
        file_(env, path_ + ".new", host::Lasting::Crash),
        mode_(mode) {}

  const std::string& temp() const { return file_.temporary(); }
  const std::string& path() const { return path_; }
  // False before open() and after the first failed write. Data still in the buffer has not been
  // tried, so only finish() tells whether the file is complete.
  bool ok() const { return ok_; }

  bool open() {
    buffer_.reserve(kBlock);
    // Left by an index run that was killed (runs are kept apart by a lock).
    env_.removeFile(temp());
    ok_ = file_.create(mode_);
    return ok_;
  }
  // Reports no error itself; a failed write is remembered in ok_. The buffer may grow past kBlock
  // by the last piece, which then goes out in the same write.
  void append(const void* bytes, size_t n) {
    buffer_.append(static_cast<const char*>(bytes), n);
    if (buffer_.size() >= kBlock) drain();
  }
  void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
  // Writes out the rest, waits until it is on the disk and closes the file.
  bool finish() {
    drain();
    if (ok_) ok_ = file_.finish();
    return ok_;
  }
  // Call only after finish() has returned true, since data may still be in the buffer before that.
  bool replace() { return file_.publish(path_, host::RenameMode::Replace); }
  void discard() { file_.discard(); }

 private:
  void drain() {
    // After a failure nothing more is written, but the buffer is emptied all the same, so it does
    // not grow for the rest of the run.
    if (ok_ && !buffer_.empty()) ok_ = file_.file().write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  host::Env& env_;
  // Has to stay declared before file_: members are initialized in the order of declaration, and
  // file_ takes its temporary name from path_.
  std::string path_;
  host::Publication file_;
  Mode mode_;
  std::string buffer_;
  bool ok_ = false;
};

// A name that can be served: upper-cased for the index, as on disk, both
// NUL-filled, so that comparing the arrays compares the names in byte order.
struct Indexer::Name {
  std::array<char, kLongestName> upper{};
  std::array<char, kLongestName> disk{};
  // A name of 12 characters fills its array with no NUL, so the length cannot be found from the
  // array.
  uint8_t size = 0;

  // The NUL filling puts "AB" before "AB.TXT". Names equal but for case are ordered by their
  // spelling on disk, README.TXT before readme.txt, which makes the first of them the one to
  // index.
  bool operator<(const Name& o) const {
    int c = std::memcmp(upper.data(), o.upper.data(), upper.size());
    return c != 0 ? c < 0 : std::memcmp(disk.data(), o.disk.data(), disk.size()) < 0;
  }
  bool sameUpper(const Name& o) const { return upper == o.upper; }
  std::string_view diskName() const { return std::string_view(disk.data(), size); }
  std::string_view upperName() const { return std::string_view(upper.data(), size); }
};

struct Indexer::Skipped {
  std::string name;
  std::string why;
  // Lets the messages come out by name, whatever order the directory was read in.
  bool operator<(const Skipped& o) const { return name < o.name; }
};

// progress may be null, in which case no progress line is shown. The streams are not copied and
// have to outlive the object.
Indexer::Indexer(host::Env& env, std::ostream& problems, std::ostream* progress)
    : env_(env), problems_(problems), progress_(progress) {}

// Defined here because Output, Name and Skipped are complete types only in this source, and
// destroying the members that hold them needs that.
Indexer::~Indexer() = default;

void Indexer::tick() {
  if (!progress_) return;
  const auto now = std::chrono::steady_clock::now();
  // At most one update a second, however often it is called.
  if (now - lastTick_ < std::chrono::seconds(1)) return;
  lastTick_ = now;
  std::string line = formatText("trq2-filebase: %u areas, %llu files", summary_.areas,
                                static_cast<unsigned long long>(filesSeen_));
  const size_t width = line.size();
  // Blanks cover what a longer previous line would leave on the screen. The width is taken before
  // the padding, so the next line pads only against real text.
  if (line.size() < progressWidth_) line.append(progressWidth_ - line.size(), ' ');
  *progress_ << '\r' << line << std::flush;
  progressWidth_ = width;
}

void Indexer::clearProgress() {
  if (progress_ && progressWidth_ > 0) {
    *progress_ << '\r' << std::string(progressWidth_, ' ') << '\r' << std::flush;
    progressWidth_ = 0;
  }
}

// Wipes the progress line first, or the message would begin in the middle of it.
void Indexer::say(const std::string& what) {
  clearProgress();
  problems_ << "trq2-filebase: " << what << "\n";
}

void Indexer::problem(unsigned area, const std::string& what) {
  say("area " + std::to_string(area) + ": " + what);
}

// Covers the made listings and the index. The area file is a local of run(), which discards it
// separately.
void Indexer::discardAll() {
  for (auto& l : listings_) l->discard();
  if (index_) index_->discard();
}

bool Indexer::run(const AreaList& list, bool strict) {
  bbsDir_ = list.bbsDir;
  // Puts the first progress line off by a second, so a short run shows none.
  lastTick_ = std::chrono::steady_clock::now();
  auto fail = [&](const std::string& what) {
    say(what);
    return false;
  };
  const std::string untouched = "; the file base in " + bbsDir_ + " is left as it was";

  host::makeDirectoryLevels(env_, bbsDir_, host::LastComponent::Directory);
  host::OpenStatus status = host::OpenStatus::Ok;
  // The handle is kept until run() returns, so the lock also covers the renames at the end.
  auto lock = env_.open(joinWithSeparatorOf(bbsDir_, kLockName), Access::Create, Share::DenyWrite,
                        Mode::Binary, &status);
  if (!lock)
    return fail(status == host::OpenStatus::Locked
                    ? "another index run is writing the file base in " + bbsDir_
                    : "cannot write in the BBS directory " + bbsDir_);

  index_ =
      std::make_unique<Output>(env_, joinWithSeparatorOf(bbsDir_, fileNames::kIndex), Mode::Binary);
  if (!index_->open()) return fail("cannot write " + index_->temp() + untouched);

  for (const AreaSpec& a : list.areas) {
    // Passed by reference through the whole recursion, so that all directories below this area
    // draw their numbers from one counter.
    unsigned next = a.recurseFirst;
    indexArea(a, a.number, a.dir, a.name, next);
    if (failed_) break;
  }
  clearProgress();
  // A write to the index that failed during indexArea() shows only here, since append() does not
  // report it.
  if (failed_ || !index_->ok()) {
    discardAll();
    return fail("cannot write " + (index_->ok() ? failedPath_ : index_->temp()) + untouched);
  }

  // FILECFG.TES: records 1 to the highest area; the numbers between that no
  // area takes are all zero bytes.
  Output areas(env_, joinWithSeparatorOf(bbsDir_, fileNames::kAreas), Mode::Binary);
  if (!areas.open()) {
    discardAll();
    return fail("cannot write " + areas.temp() + untouched);
  }
  std::array<unsigned char, kAreaRecordSize> bytes{};
  unsigned number = 1;
  for (const auto& [n, r] : records_) {
    bytes.fill(0);
    // Fills gaps, because a record is found by its position. With areas 1 and 4, number is 2 after
    // the first record, and two zero records go out for 2 and 3 before that of 4.
    for (; number < n; ++number) areas.append(bytes.data(), bytes.size());
    encodeAreaRecord(r.record, bytes.data());
    putFieldText(bytes.data(), kAreaTextField, r.name);
    areas.append(bytes.data(), bytes.size());
    ++number;
  }
  // Both files are finished before either result is looked at and before anything is renamed, so a
  // full disk is noticed while the old files still stand.
  const bool areasWritten = areas.finish();
  const bool indexWritten = index_->finish();
  if (!areasWritten || !indexWritten) {
    areas.discard();
    discardAll();
    return fail("cannot write " + (areasWritten ? index_->temp() : areas.temp()) + untouched);
  }

  // Tested after all the writing but before the first rename, so a strict run reports every
  // problem and still leaves the file base alone.
  const uint64_t reported = summary_.namesSkipped + summary_.areaProblems;
  if (strict && reported > 0) {
    areas.discard();
    discardAll();
    return fail(formatText("%llu problem%s reported (--strict)",
                           static_cast<unsigned long long>(reported), reported == 1 ? "" : "s") +
                untouched);
  }

  // The listings first, then the area records, then the index.
  for (size_t i = 0; i < listings_.size(); ++i) {
    // Each file is replaced after those it refers to: an index entry names an area, and an area
    // record names a listing. If the second of three listings fails, the first stays replaced and
    // the other two are discarded.
    if (listings_[i]->replace()) continue;
    for (size_t j = i; j < listings_.size(); ++j) listings_[j]->discard();
    areas.discard();
    index_->discard();
    return fail("cannot rename " + listings_[i]->temp() + " to " + listings_[i]->path() +
                "; FILESIDX.TS and FILECFG.TES in " + bbsDir_ + " are left as they were");
  }
  if (!areas.replace()) {
    areas.discard();
    index_->discard();
    return fail("cannot rename " + areas.temp() + " to " + areas.path() +
                "; FILESIDX.TS and FILECFG.TES in " + bbsDir_ + " are left as they were");
  }
  if (!index_->replace()) {
    index_->discard();
    return fail("cannot rename " + index_->temp() + " to " + index_->path() +
                "; FILECFG.TES is new, FILESIDX.TS is the old one");
  }
  return true;
}

namespace {

// The listings of an area's directory, which are never files to send: the
// two forms that areas keep their descriptions in.
bool isListingName(std::string_view name) {
  return equalsIgnoreCase(name, "FILES.BBS") || equalsIgnoreCase(name, "DESCRIPT.ION");
}

// The directory as the area record holds it, so that the paths trq2 joins
// to it read naturally: trq2 puts a backslash between a directory and a
// name, but none after a slash. So a host path gets its slash at the end
// (/srv/files/general/ALLFILES.TXT), where it fits, and a drive path stays
// without one (C:\FILES\ALLFILES.TXT, not C:\FILES\\ALLFILES.TXT).
std::string recordDirectory(const std::string& dir) {
  // The added slash counts against the limit: a path of 78 characters gets it and has 79, while
  // one of 79 stays as it is.
  if (dir.empty() || separatorOf(dir) != '/' || dir.back() == '/' ||
      dir.size() + 1 > kRecordPathCharacters)
    return dir;
  return dir + '/';
}

}  // namespace

// Handles one directory as one area: collects its names, finds its descriptions, writes the index
// entries and a listing, then calls itself for the subdirectories. areaSpec stays that of the top
// area throughout, while number, dir and label belong to the current directory.
void Indexer::indexArea(const AreaSpec& areaSpec, unsigned number, const std::string& dir,
                        const std::string& label, unsigned& nextSubarea) {
  AreaRecord record;
  record.filePath = recordDirectory(dir);
  record.level = areaSpec.level;
  record.areaFlags = areaSpec.copyLocal ? kAreaFlagCopyLocal : 0;
  record.freeArea = areaSpec.free ? 1 : 0;
  ++summary_.areas;
  // The subdirectories are left out as well; their paths would be longer still.
  if (dir.size() > kRecordPathCharacters) {
    // The area keeps its number, with an empty record.
    problem(number, "directory path longer than 79 characters, not indexed: " + dir);
    ++summary_.areaProblems;
    records_[number] = NamedRecord{};
    return;
  }

  // The listing that lies in the directory, by the name that the host would
  // find for it (the first in byte order of those equal but for case); it
  // is not a file to serve.
  std::string excluded;
  if (areaSpec.listingKind != ListingKind::None) {
    if (areaSpec.listingPath.empty()) {
      excluded = areaSpec.listingName;
    } else {
      // A listing given by path is excluded only if it lies in this very directory. The host paths
      // are compared without trailing slashes, so /srv/a/ matches /srv/a.
      const host::PathText parts = host::splitLastComponent(areaSpec.listingPath);
      auto listingDir = env_.hostPath(parts.dir);
      auto areaDir = env_.hostPath(dir);
      if (listingDir && areaDir) {
        std::string a = *listingDir, b = *areaDir;
        while (a.size() > 1 && a.back() == '/') a.pop_back();
        while (b.size() > 1 && b.back() == '/') b.pop_back();
        if (a == b) excluded = std::string(parts.name);
      }
    }
  }
  std::string onDisk;
  std::vector<Skipped> skipped;
  std::vector<std::string> subdirectories;
  // One vector serves all areas, so the recursion at the end must come after the last use of the
  // names of this one.
  names_.clear();
  const host::ReadStatus read = env_.readDirectory(dir, [&](const host::DirectoryEntry& e) {
    if (e.kind == host::EntryKind::Directory) {
      // Skipping names that begin with a dot also keeps "." and ".." out of the recursion.
      if (areaSpec.recurseFirst && e.name.front() != '.') subdirectories.emplace_back(e.name);
      return;
    }
    if (e.kind != host::EntryKind::File) return;
    if (++filesSeen_ % kFilesPerTick == 0) tick();
    if (!excluded.empty() && equalsIgnoreCase(e.name, excluded)) {
      // Of FILES.BBS and files.bbs the first in byte order is kept, independent of the order in
      // which the directory is read. Both are excluded from the index.
      if (onDisk.empty() || e.name < onDisk) onDisk = std::string(e.name);
      return;
    }
    if (isListingName(e.name)) return;
    if (NameFault f = nameFault(e.name); f != NameFault::None) {
      skipped.push_back({std::string(e.name), nameFaultText(f)});
      return;
    }
    Name& n = names_.emplace_back();
    // nameFault() has let at most 12 characters through, so the name fits the arrays.
    n.size = uint8_t(e.name.size());
    for (size_t i = 0; i < e.name.size(); ++i) {
      n.disk[i] = e.name[i];
      n.upper[i] = upperAscii(e.name[i]);
    }
  });
  // Neither error ends the run: the area still gets its record, with the files read so far, if
  // any.
  if (read == host::ReadStatus::NotFound) {
    problem(number, "directory not found: " + dir);
    ++summary_.areaProblems;
  } else if (read == host::ReadStatus::Failed) {
    problem(number,
            "cannot read the directory " + dir +
                (names_.empty() ? "" : "; only the files read before the error are indexed"));
    ++summary_.areaProblems;
  }

  // A listing that a listing line names and the directory does not have.
  const bool dirRead = read == host::ReadStatus::Ok;
  // Stays quiet if the directory itself could not be read, as that has been reported, and if the
  // listing was not asked for expressly.
  if (dirRead && areaSpec.listingGiven && areaSpec.listingPath.empty() && onDisk.empty() &&
      areaSpec.listingKind != ListingKind::None) {
    problem(number, "listing " + joinWithSeparatorOf(dir, areaSpec.listingName) +
                        " not found; the files have no descriptions");
    ++summary_.areaProblems;
  }

  // Where the descriptions come from.
  std::unordered_map<std::string, std::string> descriptions;
  // Only an in-place listing that is found turns this off. In the other cases a listing is made,
  // and it is empty if there are no descriptions.
  bool makeOne = true;  // a listing made in the BBS directory
  if (areaSpec.listingKind == ListingKind::InPlace) {
    std::string path = areaSpec.listingPath.empty()
                           ? (onDisk.empty() ? std::string() : joinWithSeparatorOf(dir, onDisk))
                           : areaSpec.listingPath;
    // The limit holds for this kind alone, since the path goes into the area record; that of a
    // DESCRIPT.ION file is only read here.
    if (path.size() > kRecordPathCharacters) {
      problem(number,
              "listing path longer than 79 characters; the files have no descriptions: " + path);
      ++summary_.areaProblems;
    } else if (!areaSpec.listingPath.empty() && env_.findFiles(path).empty()) {
      problem(number, "listing " + path + " not found; the files have no descriptions");
      ++summary_.areaProblems;
    } else if (!path.empty()) {
      record.listingPath = path;
      makeOne = false;
    }
  } else if (areaSpec.listingKind == ListingKind::DescriptIon) {
    std::string path = areaSpec.listingPath.empty()
                           ? (onDisk.empty() ? std::string() : joinWithSeparatorOf(dir, onDisk))
                           : areaSpec.listingPath;
    if (!path.empty()) {
      host::OpenStatus status = host::OpenStatus::Ok;
      auto file = env_.open(path, Access::Read, Share::DenyNone, Mode::Text, &status);
      std::string text;
      long got = 0;
      if (file) {
        char block[8192];
        while ((got = file->read(block, sizeof block)) > 0) text.append(block, size_t(got));
      }
      if (!file && status == host::OpenStatus::NotFound) {
        problem(number, "listing " + path + " not found; the files have no descriptions");
        ++summary_.areaProblems;
      } else if (!file || got < 0) {
        // A read error in the middle drops the part already read too, so an area has either all
        // its descriptions or none.
        problem(number, "cannot read " + path + "; the files have no descriptions");
        ++summary_.areaProblems;
      } else {
        descriptions = readDescriptIon(text);
      }
    }
  }

  // The index entries in byte order of their upper-case names; of names equal
  // but for case the first in byte order, which is the one trq2 finds.
  std::sort(names_.begin(), names_.end());
  std::string listing;
  unsigned char entry[kIndexRecordSize];
  for (size_t i = 0; i < names_.size(); ++i) {
    const Name& n = names_[i];
    if (i > 0 && n.sameUpper(names_[i - 1])) {
      // The previous name may itself have been skipped, so the search goes back to the first of
      // the group. For A.TXT, a.TXT and a.txt, both messages name A.TXT.
      size_t served = i - 1;
      while (served > 0 && names_[served - 1].sameUpper(n)) --served;
      skipped.push_back({std::string(n.diskName()),
                         "differs only in case from " + std::string(names_[served].diskName())});
      continue;
    }
    // The zero bytes end the name in its field. The area number follows it with the low byte
    // first: area 258 is stored as 02 01.
    std::memset(entry, 0, sizeof entry);
    std::memcpy(entry, n.upper.data(), n.size);
    writeLE16(entry + kIndexNameField, uint16_t(number));
    index_->append(entry, sizeof entry);
    ++summary_.files;
    if (!descriptions.empty()) {
      // readDescriptIon() has upper-cased its keys, so the upper-case name is the one to look up.
      // A file without a description gets no line in the listing.
      auto d = descriptions.find(std::string(n.upperName()));
      if (d != descriptions.end()) listing += listingEntry(n.upperName(), d->second);
    }
  }
  std::sort(skipped.begin(), skipped.end());
  for (const Skipped& s : skipped)
    problem(number, joinWithSeparatorOf(dir, s.name) + ": " + s.why + ", not indexed");
  summary_.namesSkipped += skipped.size();

  if (makeOne) {
    // Has to run before the record is stored below, as it fills in the listing path.
    if (!makeListing(number, listing, record)) {
      failed_ = true;
      return;
    }
  }
  records_[number] = NamedRecord{label, record};
  tick();

  // The subdirectories, in byte order, each followed by its own.
  std::sort(subdirectories.begin(), subdirectories.end());
  for (const std::string& sub : subdirectories) {
    const std::string path = joinWithSeparatorOf(dir, sub);
    if (sub.find('\\') != std::string::npos) {
      problem(number, "directory name holds a backslash, not indexed: " + path);
      ++summary_.areaProblems;
      continue;
    }
    // With the range 100-102 a fourth subdirectory is reported and passed over. The message goes
    // to the top area, since the directory has no number of its own.
    if (nextSubarea > areaSpec.recurseLast || nextSubarea == 0) {
      problem(areaSpec.number, formatText("no area number left in %u-%u, not indexed: ",
                                          areaSpec.recurseFirst, areaSpec.recurseLast) +
                                   path);
      ++summary_.areaProblems;
      continue;
    }
    // The number is taken before going deeper. With 100 as the first, A, A/X and B become 100, 101
    // and 102.
    const unsigned subarea = nextSubarea++;
    indexArea(areaSpec, subarea, path, label.empty() ? sub : label + "/" + sub, nextSubarea);
    if (failed_) return;
  }
}

bool Indexer::makeListing(unsigned number, const std::string& text, AreaRecord& record) {
  auto out = std::make_unique<Output>(env_, madeListingPath(bbsDir_, number), Mode::Text);
  // Set before the first step that can fail, so that run() can name the file in its message.
  failedPath_ = out->temp();
  if (!out->open()) return false;
  out->append(text);
  if (!out->finish()) {
    out->discard();
    return false;
  }
  // The final path, not the temporary one: the record is read only after run() has renamed the
  // file.
  record.listingPath = out->path();
  // The file is finished and closed by now, and is kept here until run() renames or discards it
  // together with the others.
  listings_.push_back(std::move(out));
  return true;
}

}  // namespace trq::filebase
