// trq2-filebase: builds a file base from a readable description: the file
// index FILESIDX.TS, the area configuration FILECFG.TES, the area listings
// and, where asked, the files themselves with given sizes and times.
//
// Paths in the description are path texts as trq2 reads them (C:\FILES\UTILS)
// and are written through the same host layer, so TRQ_DRIVE_C and the other
// drive variables place them exactly where trq2 will look for them. The
// format is described in tools/filebase/README.md.
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Env.h"
#include "host/FileOps.h"
#include "resolve/FileBaseFormat.h"
#include "session/Text.h"

namespace {

using trq::host::Access;
using trq::host::Env;
using trq::host::Mode;
using trq::host::Share;

constexpr int kExitDescription = 1;  // the description is faulty
constexpr int kExitWrite = 2;        // a file or directory could not be written

// A file to be made on disk.
struct DiskFile {
  std::string path;             // path text
  int64_t size = -1;            // -1: one copy of the pattern
  std::optional<int64_t> time;  // seconds since 1970
  std::string pattern;          // repeated to fill the file
};

struct Area {
  bool defined = false;
  unsigned number = 0;
  std::string name;
  trq::AreaRecord record;
  bool writeListing = true;
  int line = 0;
};

struct Listing {
  std::string path;  // as first written
  std::vector<std::string> lines;
};

class Description {
 public:
  explicit Description(std::string source) : source_(std::move(source)) {}

  bool read(std::istream& in);

  std::string bbsDir;  // empty: TESSARAN, else C:\TS
  std::vector<trq::IndexRecord> index;
  std::vector<std::string> rawIndexNames;  // parallel to index: the name's 13 bytes when raw
  std::map<unsigned, Area> areas;
  std::deque<Listing> listings;  // a deque: pointers to its elements stay valid
  std::vector<DiskFile> files;
  std::vector<std::string> directories;

 private:
  bool fail(const std::string& message) {
    std::cerr << source_ << ":" << line_ << ": " << message << "\n";
    return false;
  }
  bool statement(std::string_view keyword, std::string_view rest);
  bool areaStatement(std::string_view keyword, std::string_view rest);
  bool fileStatement(std::string_view rest);
  bool putStatement(std::string_view rest);
  bool indexStatement(std::string_view rest);
  Listing* currentListing();
  bool pathValue(std::string_view value, std::string& out, size_t capacity);

  std::string source_;
  int line_ = 0;
  Area* area_ = nullptr;            // the area that statements apply to
  Listing* lastListing_ = nullptr;  // where continuation lines go
};

// ---- small text helpers ----------------------------------------------------

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the first word (up to white space); the rest keeps its spaces
// but not the ones right after the word.
std::string_view firstWord(std::string_view& s) {
  size_t end = 0;
  while (end < s.size() && !isBlank(s[end])) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return word;
}

// Digits only (no white space, no sign), decimal or hexadecimal after "0x".
std::optional<int64_t> number(std::string_view text, int64_t low, int64_t high) {
  int64_t value = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (char c : text.substr(2)) {
      const char u = trq::upperAscii(c);
      if (!trq::isDigit(u) && !(u >= 'A' && u <= 'F')) return std::nullopt;
      value = value * 16 + (trq::isDigit(u) ? u - '0' : u - 'A' + 10);
      if (value > high) return std::nullopt;
    }
  } else {
    auto decimal = trq::readDecimal<int64_t>(text, trq::Overflow::Saturate);
    if (text.empty() || !trq::isDigit(text[0]) || decimal.end != text.size()) return std::nullopt;
    value = decimal.value;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "@SECONDS", "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (local time).
std::optional<int64_t> timeValue(std::string_view text) {
  if (!text.empty() && text[0] == '@') return number(text.substr(1), 0, 0xffffffffLL);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  std::string s(text);
  int n = std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                      &second, &tail);
  bool shapeOk =
      (n == 3 && s.size() == 10) || (n == 5 && s.size() == 16) || (n == 6 && s.size() == 19);
  if (!shapeOk || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59 || year < 1970)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t < 0) return std::nullopt;
  return int64_t(t);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && !trq::isPathSeparator(path.back())) path += '\\';
  path += name;
  return path;
}

// ---- reading the description -------------------------------------------------

bool Description::pathValue(std::string_view value, std::string& out, size_t capacity) {
  value = trimmed(value);
  if (value.empty()) return fail("a path is missing");
  if (value.size() >= capacity)
    return fail("path longer than " + std::to_string(capacity - 1) +
                " characters: " + std::string(value));
  out = std::string(value);
  return true;
}

Listing* Description::currentListing() {
  if (!area_) return nullptr;
  const std::string& path = area_->record.listingPath;
  if (path.empty() || !area_->writeListing) return nullptr;
  for (auto& l : listings)
    if (trq::equalsIgnoreCase(l.path, path)) return &l;
  listings.push_back(Listing{path, {}});
  return &listings.back();
}

bool Description::read(std::istream& in) {
  std::string raw;
  while (std::getline(in, raw)) {
    ++line_;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string_view text = raw;
    std::string_view body = text;
    while (!body.empty() && isBlank(body.front())) body.remove_prefix(1);
    if (body.empty() || body.front() == '#') continue;
    if (body.front() == '+' || body.front() == '|' || body.front() == '>') {
      // A continuation line of the description above: into the listing as written.
      if (!lastListing_) return fail("continuation line without a file or text line before it");
      lastListing_->lines.push_back(raw);
      continue;
    }
    size_t end = 0;
    while (end < body.size() && !isBlank(body[end])) ++end;
    if (!statement(body.substr(0, end), body.substr(end))) return false;
  }
  return true;
}

// rest: what follows the keyword, from the white space after it.
bool Description::statement(std::string_view keyword, std::string_view rest) {
  auto is = [&](const char* k) { return trq::equalsIgnoreCase(keyword, k); };
  if (is("text")) {
    // A raw line of the current area's listing. The text follows the keyword
    // and one space, exactly as written.
    Listing* l = currentListing();
    if (!l) return fail("text line outside an area with a listing");
    if (!rest.empty()) rest.remove_prefix(1);
    l->lines.push_back(std::string(rest));
    lastListing_ = l;
    return true;
  }
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  if (is("bbs")) return pathValue(rest, bbsDir, 116);
  if (is("mkdir")) {
    std::string path;
    if (!pathValue(rest, path, 4096)) return false;
    directories.push_back(path);
    return true;
  }
  if (is("area")) {
    std::string_view tail = rest;
    std::string_view word = firstWord(tail);
    auto n = number(word, 1, 65535);
    if (!n) return fail("area number 1 to 65535 expected: " + std::string(word));
    Area& a = areas[unsigned(*n)];
    if (a.defined)
      return fail("area " + std::to_string(*n) + " is defined twice (first in line " +
                  std::to_string(a.line) + ")");
    a.defined = true;
    a.number = unsigned(*n);
    a.line = line_;
    a.name = std::string(trimmed(tail));
    if (a.name.size() > 79) a.name.resize(79);
    area_ = &a;
    lastListing_ = nullptr;
    return true;
  }
  if (is("file")) return fileStatement(rest);
  if (is("put")) return putStatement(rest);
  if (is("index")) return indexStatement(rest);
  return areaStatement(keyword, rest);
}

bool Description::areaStatement(std::string_view keyword, std::string_view rest) {
  auto is = [&](const char* k) { return trq::equalsIgnoreCase(keyword, k); };
  bool known = is("dir") || is("listing") || is("nolisting") || is("level") || is("copylocal") ||
               is("flags") || is("free");
  if (!known) return fail("unknown keyword: " + std::string(keyword));
  if (!area_) return fail(std::string(keyword) + " outside an area");
  trq::AreaRecord& r = area_->record;
  std::string_view value = trimmed(rest);
  if (is("dir")) return pathValue(value, r.filePath, trq::kAreaTextField);
  if (is("listing")) {
    lastListing_ = nullptr;
    return pathValue(value, r.listingPath, trq::kAreaTextField);
  }
  if (is("nolisting")) {
    area_->writeListing = false;
    lastListing_ = nullptr;
    return true;
  }
  if (is("level")) {
    auto n = number(value, 0, 65535);
    if (!n) return fail("level 0 to 65535 expected: " + std::string(value));
    r.level = uint16_t(*n);
    return true;
  }
  if (is("copylocal")) {
    r.areaFlags |= trq::kAreaFlagCopyLocal;
    return true;
  }
  if (is("flags")) {
    auto n = number(value, 0, 255);
    if (!n) return fail("flag byte 0 to 255 expected: " + std::string(value));
    r.areaFlags = uint8_t(*n);
    return true;
  }
  // free, or free N for the raw byte
  if (value.empty()) {
    r.freeArea = 1;
    return true;
  }
  auto n = number(value, 0, 255);
  if (!n) return fail("free byte 0 to 255 expected: " + std::string(value));
  r.freeArea = uint8_t(*n);
  return true;
}

// Options of file and put: size=N time=T; file also disk=NAME|no index=no listing=no.
struct FileOptions {
  std::optional<int64_t> size;
  std::optional<int64_t> time;
  std::string diskName;  // empty: the index name
  bool onDisk = true;
  bool inIndex = true;
  bool inListing = true;
};

bool Description::fileStatement(std::string_view rest) {
  if (!area_) return fail("file outside an area");
  std::string_view words = rest;
  // The description is everything after the first word that is a lone ':',
  // less the one space after it.
  std::optional<std::string> description;
  size_t colon = std::string_view::npos;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == ':' && (i == 0 || isBlank(words[i - 1])) &&
        (i + 1 == words.size() || isBlank(words[i + 1]))) {
      colon = i;
      break;
    }
  }
  if (colon != std::string_view::npos) {
    std::string_view d = words.substr(colon + 1);
    if (!d.empty()) d.remove_prefix(1);
    description = std::string(d);
    words = words.substr(0, colon);
  }
  std::string_view name = firstWord(words);
  if (name.empty()) return fail("file name missing");
  if (name.size() > 12) return fail("file name longer than 12 characters: " + std::string(name));
  FileOptions o;
  while (!words.empty()) {
    std::string_view option = firstWord(words);
    size_t eq = option.find('=');
    std::string_view key = option.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? "" : option.substr(eq + 1);
    if (trq::equalsIgnoreCase(key, "size") && eq != std::string_view::npos) {
      o.size = number(value, 0, 0x7fffffff);
      if (!o.size) return fail("size in bytes expected: " + std::string(value));
    } else if (trq::equalsIgnoreCase(key, "time") && eq != std::string_view::npos) {
      o.time = timeValue(value);
      if (!o.time)
        return fail("time YYYY-MM-DD[THH:MM[:SS]] or @SECONDS expected: " + std::string(value));
    } else if (trq::equalsIgnoreCase(key, "disk") && !value.empty()) {
      if (trq::equalsIgnoreCase(value, "no"))
        o.onDisk = false;
      else
        o.diskName = std::string(value);
    } else if (trq::equalsIgnoreCase(key, "index") && trq::equalsIgnoreCase(value, "no")) {
      o.inIndex = false;
    } else if (trq::equalsIgnoreCase(key, "listing") && trq::equalsIgnoreCase(value, "no")) {
      o.inListing = false;
    } else {
      return fail("unknown file option: " + std::string(option));
    }
  }
  unsigned areaNumber = area_->number;
  if (o.inIndex) {
    index.push_back(trq::IndexRecord{std::string(name), uint16_t(areaNumber)});
    rawIndexNames.push_back({});
  }
  if (o.onDisk) {
    if (area_->record.filePath.empty()) return fail("file on disk in an area without dir");
    DiskFile f;
    f.path = joinPath(area_->record.filePath, o.diskName.empty() ? name : o.diskName);
    f.size = o.size.value_or(-1);
    f.time = o.time;
    f.pattern = "This is " + std::string(name) + " of area " + std::to_string(areaNumber) + ".\n";
    files.push_back(f);
  }
  lastListing_ = nullptr;
  if (description && o.inListing && area_->writeListing) {
    Listing* l = currentListing();
    if (!l) return fail("description in an area without a listing");
    l->lines.push_back(std::string(name) + " " + *description);
    lastListing_ = l;
  }
  return true;
}

bool Description::putStatement(std::string_view rest) {
  std::string_view words = rest;
  std::string_view path = firstWord(words);
  if (path.empty()) return fail("path missing");
  DiskFile f;
  f.path = std::string(path);
  f.size = -1;
  while (!words.empty()) {
    std::string_view option = firstWord(words);
    size_t eq = option.find('=');
    std::string_view key = option.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? "" : option.substr(eq + 1);
    if (trq::equalsIgnoreCase(key, "size") && eq != std::string_view::npos) {
      auto n = number(value, 0, 0x7fffffff);
      if (!n) return fail("size in bytes expected: " + std::string(value));
      f.size = *n;
    } else if (trq::equalsIgnoreCase(key, "time") && eq != std::string_view::npos) {
      f.time = timeValue(value);
      if (!f.time)
        return fail("time YYYY-MM-DD[THH:MM[:SS]] or @SECONDS expected: " + std::string(value));
    } else {
      return fail("unknown put option: " + std::string(option));
    }
  }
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
  if (name == "\"\"") name = {};
  if (name.size() > trq::kIndexNameField)
    return fail("index name longer than 13 characters: " + std::string(name));
  auto n = number(areaWord, 0, 65535);
  if (!n) return fail("area number 0 to 65535 expected: " + std::string(areaWord));
  index.push_back(trq::IndexRecord{std::string(name), uint16_t(*n)});
  // A name of 13 characters fills the field and has no NUL; it is stored as is.
  rawIndexNames.push_back(name.size() == trq::kIndexNameField ? std::string(name) : std::string());
  lastListing_ = nullptr;
  return true;
}

// ---- writing -----------------------------------------------------------------

class Writer {
 public:
  explicit Writer(Env& env) : env_(env) {}

  // Creates every directory level of a directory path text.
  void makeDirectories(const std::string& dir) {
    trq::host::makeDirectoryLevels(env_, dir, trq::host::LastComponent::Directory);
  }
  void makeParent(const std::string& path) {
    trq::host::makeDirectoryLevels(env_, path, trq::host::LastComponent::File);
  }

  bool writeFile(const std::string& path, const std::string& bytes, Mode mode) {
    makeParent(path);
    auto f = env_.open(path, Access::Create, Share::DenyNone, mode);
    if (!f) return failed(path);
    if (!bytes.empty() && !f->write(bytes.data(), bytes.size())) return failed(path);
    if (!f->flush()) return failed(path);
    return true;
  }

  bool writeDiskFile(const DiskFile& d) {
    makeParent(d.path);
    auto f = env_.open(d.path, Access::Create, Share::DenyNone, Mode::Binary);
    if (!f) return failed(d.path);
    int64_t size = d.size >= 0 ? d.size : int64_t(d.pattern.size());
    std::string block;
    while (block.size() < 65536) block += d.pattern;
    int64_t offset = 0;
    while (offset < size) {
      size_t start = size_t(offset % int64_t(d.pattern.size()));
      size_t n = size_t(std::min<int64_t>(size - offset, int64_t(block.size() - start)));
      if (!f->write(block.data() + start, n)) return failed(d.path);
      offset += int64_t(n);
    }
    if (!f->flush()) return failed(d.path);
    f.reset();
    if (d.time) {
      auto host = env_.hostPath(d.path);
      if (!host) return failed(d.path);
      struct timeval times[2];
      times[0].tv_sec = time_t(*d.time);
      times[0].tv_usec = 0;
      times[1] = times[0];
      if (::utimes(host->c_str(), times) != 0) return failed(d.path);
    }
    return true;
  }

 private:
  bool failed(const std::string& path) {
    auto host = env_.hostPath(path);
    std::cerr << "trq2-filebase: cannot write " << path;
    if (host) std::cerr << " (" << *host << ")";
    std::cerr << "\n";
    return false;
  }
  Env& env_;
};

int usage() {
  std::cerr << "usage: trq2-filebase [-q] DESCRIPTION\n"
               "Builds FILESIDX.TS, FILECFG.TES, the area listings and the files from a\n"
               "description (see tools/filebase/README.md); DESCRIPTION - reads standard input.\n"
               "Paths are mapped like trq2's: TRQ_DRIVE_C=/dir makes C:\\FILES /dir/FILES.\n";
  return kExitDescription;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-q")
      quiet = true;
    else if (a == "-h" || a == "--help")
      return usage();
    else if (source.empty())
      source = a;
    else
      return usage();
  }
  if (source.empty()) return usage();

  Description d(source == "-" ? std::string("(standard input)") : source);
  if (source == "-") {
    if (!d.read(std::cin)) return kExitDescription;
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::cerr << "trq2-filebase: cannot read " << source << "\n";
      return kExitDescription;
    }
    if (!d.read(in)) return kExitDescription;
  }

  Env& env = trq::host::systemEnv();
  Writer w(env);
  std::string bbsDir = d.bbsDir;
  if (bbsDir.empty()) {
    auto t = env.variable("TESSARAN");
    bbsDir = (t && !t->empty() && t->size() < 116) ? *t : std::string("C:\\TS");
  }

  w.makeDirectories(bbsDir);
  for (const auto& dir : d.directories) w.makeDirectories(dir);
  for (const auto& [n, a] : d.areas)
    if (!a.record.filePath.empty()) w.makeDirectories(a.record.filePath);

  for (const auto& f : d.files)
    if (!w.writeDiskFile(f)) return kExitWrite;

  for (const auto& l : d.listings) {
    std::string text;
    for (const auto& line : l.lines) text += line + "\n";
    if (!w.writeFile(l.path, text, Mode::Text)) return kExitWrite;
  }

  std::string indexBytes(d.index.size() * trq::kIndexRecordSize, '\0');
  for (size_t i = 0; i < d.index.size(); ++i) {
    auto* p = reinterpret_cast<unsigned char*>(indexBytes.data() + i * trq::kIndexRecordSize);
    trq::encodeIndexRecord(d.index[i], p);
    const std::string& raw = d.rawIndexNames[i];
    for (size_t k = 0; k < raw.size(); ++k) p[k] = static_cast<unsigned char>(raw[k]);
  }
  if (!w.writeFile(joinPath(bbsDir, "FILESIDX.TS"), indexBytes, Mode::Binary)) return kExitWrite;

  unsigned areaCount = d.areas.empty() ? 0 : d.areas.rbegin()->first;
  std::string areaBytes(size_t(areaCount) * trq::kAreaRecordSize, '\0');
  for (const auto& [n, a] : d.areas) {
    auto* p = reinterpret_cast<unsigned char*>(areaBytes.data() + (n - 1) * trq::kAreaRecordSize);
    trq::encodeAreaRecord(a.record, p);
    // The first field is not read by trq2; it holds the area's name.
    trq::putFieldText(p, trq::kAreaTextField, a.name);
  }
  if (!w.writeFile(joinPath(bbsDir, "FILECFG.TES"), areaBytes, Mode::Binary)) return kExitWrite;

  if (!quiet)
    std::printf(
        "trq2-filebase: %zu index entries, %u area records, %zu listings, %zu files in %s\n",
        d.index.size(), areaCount, d.listings.size(), d.files.size(), bbsDir.c_str());
  return 0;
}
