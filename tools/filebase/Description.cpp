/*
 * Parses the line-based description of a file base into a model of areas, index records, listing
 * lines, and files and directories to make. read() sends continuation lines straight to the
 * listing written last and hands the others to statement(), which passes what it does not know
 * itself to areaStatement(). Statements build on the state that earlier ones left: area_ is the
 * area opened last and lastListing_ the listing that a continuation line extends, so the order of
 * lines matters. A faulty line ends the reading through fail(), and what was stored before it
 * stays in the model.
 */
#include "filebase/Description.h"

#include <cstdio>
#include <ctime>
#include <istream>
#include <limits>
#include <ostream>

#include "filebase/Words.h"
#include "session/RunParts.h"
#include "session/Text.h"

namespace trq::filebase {

namespace {

// "@SECONDS", "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (local time).
std::optional<int64_t> timeValue(std::string_view text) {
  if (!text.empty() && text[0] == '@') return number(text.substr(1), 0, 0xffffffffLL);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  std::string s(text);
  int n = std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                      &second, &tail);
  // The length has to suit the number of values read: 2024-1-5 yields three values but has only 8
  // characters, so it is refused.
  bool shapeOk =
      (n == 3 && s.size() == 10) || (n == 5 && s.size() == 16) || (n == 6 && s.size() == 19);
  if (!shapeOk || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59 || year < 1970)
    return std::nullopt;
  std::tm tm{};
  // A tm counts years from 1900 and months from 0, so 2024-01-05 becomes year 124, month 0, day 5.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // Covers both a failed conversion, which gives -1, and a local time that lies before 1970 in
  // UTC.
  if (t < 0) return std::nullopt;
  return int64_t(t);
}

// Options of file and put: size=N time=T; file also disk=NAME|no index=no listing=no.
struct FileOptions {
  // Unset means that the option was not given; the statements then store size -1 and no time in
  // the DiskFile.
  std::optional<int64_t> size;
  std::optional<int64_t> time;
  std::string diskName;  // empty: the index name
  bool onDisk = true;
  bool inIndex = true;
  bool inListing = true;
};

// Reads the options of a file line (fileOptions) or a put line into o. The
// message of the first faulty option, or empty.
std::string readOptions(std::string_view words, bool fileOptions, FileOptions& o) {
  while (!words.empty()) {
    std::string_view option = firstWord(words);
    size_t eq = option.find('=');
    std::string_view key = option.substr(0, eq);
    // A word without '=' gets an empty value. The tests below turn a bare "size" down as an
    // unknown option, and "disk=" likewise, since a disk name must not be empty.
    std::string_view value = eq == std::string_view::npos ? "" : option.substr(eq + 1);
    if (equalsIgnoreCase(key, "size") && eq != std::string_view::npos) {
      o.size = number(value, 0, 0x7fffffff);
      if (!o.size) return "size in bytes expected: " + std::string(value);
    } else if (equalsIgnoreCase(key, "time") && eq != std::string_view::npos) {
      o.time = timeValue(value);
      if (!o.time)
        return "time YYYY-MM-DD[THH:MM[:SS]] or @SECONDS expected: " + std::string(value);
    } else if (fileOptions && equalsIgnoreCase(key, "disk") && !value.empty()) {
      if (equalsIgnoreCase(value, "no"))
        o.onDisk = false;
      else
        o.diskName = std::string(value);
    } else if (fileOptions && equalsIgnoreCase(key, "index") && equalsIgnoreCase(value, "no")) {
      o.inIndex = false;
    } else if (fileOptions && equalsIgnoreCase(key, "listing") && equalsIgnoreCase(value, "no")) {
      o.inListing = false;
    } else {
      return std::string("unknown ") + (fileOptions ? "file" : "put") +
             " option: " + std::string(option);
    }
  }
  return {};
}

}  // namespace

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && !isPathSeparator(path.back())) path += '\\';
  path += name;
  return path;
}

// The map is ordered by area number, so its last key is the highest. Gaps count too: areas 1 and 5
// give 5 records.
unsigned areaRecordCount(const Description& d) {
  return d.areas.empty() ? 0 : d.areas.rbegin()->first;
}

// The stream is held by reference and has to outlive the object.
Description::Description(std::string source, std::ostream& errors)
    : source_(std::move(source)), errors_(errors) {}

// Returns false in every case, so that a statement can report and stop with a single "return
// fail(...)". The line number is that of line_, which readStatements() is given to keep.
bool Description::fail(const std::string& message) {
  errors_ << source_ << ":" << line_ << ": " << message << "\n";
  return false;
}

// capacity includes the terminating NUL: a field of 80 takes at most 79 characters. out is changed
// only on success.
bool Description::pathValue(std::string_view value, std::string& out, size_t capacity) {
  value = trimmed(value);
  if (value.empty()) return fail("a path is missing");
  if (value.size() >= capacity)
    return fail("path longer than " + std::to_string(capacity - 1) +
                " characters: " + std::string(value));
  out = std::string(value);
  return true;
}

// A number that fills an unsigned field of the record, 0 to its highest value.
template <typename T>
bool Description::fieldValue(std::string_view value, const char* what, T& out) {
  // The limit follows from the type of the field, so a one-byte field accepts 0 to 255 and the
  // cast below loses nothing.
  constexpr int64_t high = std::numeric_limits<T>::max();
  auto n = number(value, 0, high);
  if (!n)
    return fail(std::string(what) + " 0 to " + std::to_string(high) +
                " expected: " + std::string(value));
  out = T(*n);
  return true;
}

// Null outside an area, before the area has a listing path, and after nolisting. The Listing is
// made when its first line is due. Areas whose paths are equal but for case share one, so their
// lines end up in the same file in the order they were read.
Listing* Description::currentListing() {
  if (!area_) return nullptr;
  const std::string& path = area_->record.listingPath;
  if (path.empty() || !area_->writeListing) return nullptr;
  for (auto& l : listings)
    if (equalsIgnoreCase(l.path, path)) return &l;
  listings.push_back(Listing{path, {}});
  return &listings.back();
}

bool Description::read(std::istream& in) {
  return readStatements(in, line_, [&](const StatementLine& l, const std::string& raw) {
    if (l.body.front() == '+' || l.body.front() == '|' || l.body.front() == '>') {
      // A continuation line of the description above: into the listing as written.
      if (!lastListing_) return fail("continuation line without a file or text line before it");
      lastListing_->lines.push_back(raw);
      return true;
    }
    return statement(l.keyword, l.rest);
  });
}

// rest: what follows the keyword, from the white space after it.
bool Description::statement(std::string_view keyword, std::string_view rest) {
  auto is = [&](const char* k) { return equalsIgnoreCase(keyword, k); };
  if (is("text")) {
    // A raw line of the current area's listing. The text follows the keyword
    // and one space, exactly as written.
    Listing* l = currentListing();
    // Comes before blanks are skipped below, because leading blanks belong to the text of such a
    // line.
    if (!l) return fail("text line outside an area with a listing");
    // rest still starts with the white space after the keyword. Only one character goes: "text  A"
    // keeps one blank and stores " A".
    if (!rest.empty()) rest.remove_prefix(1);
    l->lines.push_back(std::string(rest));
    lastListing_ = l;
    return true;
  }
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  if (is("bbs")) return pathValue(rest, bbsDir, kTessaranLimit);
  if (is("mkdir")) {
    std::string path;
    if (!pathValue(rest, path, 4096)) return false;
    directories.push_back(path);
    return true;
  }
  if (is("area")) {
    AreaHeading h = areaHeading(rest);
    if (!h.number) return fail("area number 1 to 65535 expected: " + h.numberWord);
    // Creates the entry if the number is new; defined then tells a fresh entry from one that an
    // earlier line opened.
    Area& a = areas[*h.number];
    if (a.defined)
      return fail("area " + std::to_string(*h.number) + " is defined twice (first in line " +
                  std::to_string(a.line) + ")");
    a.defined = true;
    a.number = *h.number;
    a.line = line_;
    a.name = h.name;
    // Elements of a std::map keep their address when others are added, so this pointer survives
    // later area lines.
    area_ = &a;
    // Without this a continuation line right after the heading would extend a listing of the
    // previous area.
    lastListing_ = nullptr;
    return true;
  }
  if (is("file")) return fileStatement(rest);
  if (is("put")) return putStatement(rest);
  if (is("index")) return indexStatement(rest);
  return areaStatement(keyword, rest);
}

bool Description::areaStatement(std::string_view keyword, std::string_view rest) {
  auto is = [&](const char* k) { return equalsIgnoreCase(keyword, k); };
  bool known = is("dir") || is("listing") || is("nolisting") || is("level") || is("copylocal") ||
               is("flags") || is("free");
  // Tested before the area, so that a misspelled keyword is reported as unknown even where no area
  // is open.
  if (!known) return fail("unknown keyword: " + std::string(keyword));
  if (!area_) return fail(std::string(keyword) + " outside an area");
  AreaRecord& r = area_->record;
  std::string_view value = trimmed(rest);
  if (is("dir")) return pathValue(value, r.filePath, kAreaTextField);
  if (is("listing")) {
    // The area may now write to another listing, so a continuation line must not reach the old
    // one.
    lastListing_ = nullptr;
    return pathValue(value, r.listingPath, kAreaTextField);
  }
  if (is("nolisting")) {
    // The path stays in the record; only the writing of lines stops, as currentListing() returns
    // null from here on.
    area_->writeListing = false;
    lastListing_ = nullptr;
    return true;
  }
  if (is("level")) return fieldValue(value, "level", r.level);
  if (is("copylocal")) {
    // Adds one bit to the byte, whereas a flags line replaces the whole byte. Of the two,
    // copylocal therefore has to come second if both are to count.
    r.areaFlags |= kAreaFlagCopyLocal;
    return true;
  }
  if (is("flags")) return fieldValue(value, "flag byte", r.areaFlags);
  // free, or free N for the raw byte
  if (value.empty()) {
    r.freeArea = 1;
    return true;
  }
  return fieldValue(value, "free byte", r.freeArea);
}

bool Description::fileStatement(std::string_view rest) {
  if (!area_) return fail("file outside an area");
  std::string_view words = rest;
  // The description is everything after the first word that is a lone ':',
  // less the one space after it.
  std::optional<std::string> description;
  size_t colon = std::string_view::npos;
  for (size_t i = 0; i < words.size(); ++i) {
    // The colon must stand alone, so the one in disk=C:X does not start the description.
    if (words[i] == ':' && (i == 0 || isBlank(words[i - 1])) &&
        (i + 1 == words.size() || isBlank(words[i + 1]))) {
      colon = i;
      break;
    }
  }
  if (colon != std::string_view::npos) {
    std::string_view d = words.substr(colon + 1);
    // A ':' at the very end leaves d empty. The description is then present but empty, and the
    // listing still gets a line with the name and a space.
    if (!d.empty()) d.remove_prefix(1);
    description = std::string(d);
    words = words.substr(0, colon);
  }
  std::string_view name = firstWord(words);
  if (name.empty()) return fail("file name missing");
  // Stricter than the index statement: a file name must leave room for the NUL in its field, so 12
  // characters are the most.
  if (name.size() >= kIndexNameField)
    return fail("file name longer than " + std::to_string(kIndexNameField - 1) +
                " characters: " + std::string(name));
  FileOptions o;
  if (std::string error = readOptions(words, true, o); !error.empty()) return fail(error);
  unsigned areaNumber = area_->number;
  if (o.inIndex) index.push_back(IndexRecord{std::string(name), uint16_t(areaNumber)});
  if (o.onDisk) {
    // The path is put together right here, so dir has to come before the file lines, and a later
    // dir does not move files already read.
    if (area_->record.filePath.empty()) return fail("file on disk in an area without dir");
    DiskFile f;
    f.path = joinPath(area_->record.filePath, o.diskName.empty() ? name : o.diskName);
    f.size = o.size.value_or(-1);
    f.time = o.time;
    f.pattern = "This is " + std::string(name) + " of area " + std::to_string(areaNumber) + ".\n";
    files.push_back(f);
  }
  // A file line that writes no listing line must not let a continuation line attach to the entry
  // of an earlier file.
  lastListing_ = nullptr;
  // With listing=no or nolisting the description is dropped silently; an area that merely lacks a
  // listing path is an error.
  if (description && o.inListing && area_->writeListing) {
    Listing* l = currentListing();
    if (!l) return fail("description in an area without a listing");
    l->lines.push_back(std::string(name) + " " + *description);
    lastListing_ = l;
  }
  return true;
}

// Needs no open area: the path is used as given and is not joined to the directory of an area.
bool Description::putStatement(std::string_view rest) {
  std::string_view words = rest;
  std::string_view path = firstWord(words);
  if (path.empty()) return fail("path missing");
  FileOptions o;
  if (std::string error = readOptions(words, false, o); !error.empty()) return fail(error);
  DiskFile f;
  f.path = std::string(path);
  f.size = o.size.value_or(-1);
  f.time = o.time;
  // The pattern names only the last component: C:\DOCS\A.TXT gives "This is A.TXT."
  size_t cut = f.path.find_last_of("\\/");
  f.pattern = "This is " + (cut == std::string::npos ? f.path : f.path.substr(cut + 1)) + ".\n";
  files.push_back(f);
  lastListing_ = nullptr;
  return true;
}

bool Description::indexStatement(std::string_view rest) {
  std::string_view words = rest;
  std::string_view name = firstWord(words);
  std::string_view areaWord = firstWord(words);
  if (name.empty() || areaWord.empty() || !words.empty()) return fail("index NAME AREA expected");
  // A word cannot be empty, so two quote characters stand for the empty name. The test for a
  // missing word has to come first.
  if (name == "\"\"") name = {};
  if (name.size() > kIndexNameField)
    return fail("index name longer than " + std::to_string(kIndexNameField) +
                " characters: " + std::string(name));
  // Area 0 is accepted and the area need not be defined, unlike for file lines, so records that
  // point nowhere can be written.
  auto n = number(areaWord, 0, 65535);
  if (!n) return fail("area number 0 to 65535 expected: " + std::string(areaWord));
  index.push_back(IndexRecord{std::string(name), uint16_t(*n)});
  lastListing_ = nullptr;
  return true;
}

}  // namespace trq::filebase
