// trq2-bench-gen: a synthetic file base for the whole-process benchmark
// (bench/run), and the request lists of its workloads.
//
//   trq2-bench-gen --out DIR --files N [--areas A] [--seed S]
//                  [--lower-case | --mixed-case]
//
// DIR receives, with drive C: meant to be mapped to DIR:
//   TS/FILESIDX.TS, TS/FILECFG.TES   the index and the area records
//   FILES/Ann/                       area n's files (empty) and FILES.BBS
//   REQ/<workload>.req               the request lists
//   REQ/<workload>.expect            the index names each one must bring,
//                                    sorted, one a line
//   .complete                        written last: the base is whole
//
// Every base name (1 to 8 characters, A-Z and 0-9) is unique, so that each
// request's matches are known here. Each file has one of 8 extensions and a
// random area; the index holds the files in the order they were made, and
// each listing holds its area's files in the same order: an entry line with
// a counter, a size and a date before the description, and one
// continuation line. With --lower-case the names on disk and in the
// listings are lower case while the index holds them upper case; with
// --mixed-case they begin each part in upper case and go on in lower case
// (Utils.Zip). The same seed gives the same names, areas and request lists
// whatever the case.
//
// Workloads (matches with MAXMATCHES=256, CHECKEXTENSION=N, no limits):
//   r1       one exact name
//   r32      exact names (some in lower case, some with another extension),
//            `?` patterns, `*` patterns that match two files each, update
//            requests (half of them too old to be served), names and
//            patterns that match nothing
//   r256     the same mix, 256 requests bringing 256 files
//   wild256  256 patterns that begin with a wildcard: 240 that match one
//            file each, 16 `*`-first ones with a numbered extension that
//            match nothing
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "resolve/FileBaseFormat.h"

namespace {

using trq::AreaRecord;
using trq::IndexRecord;

constexpr const char* kExtensions[8] = {"ZIP", "ARJ", "LHA", "RAR", "TXT", "EXE", "DOC", "PDF"};
constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kMaxBase = 8;
constexpr unsigned kWorkers = 6;
// An update time after every file's time (2038), and one before it.
constexpr const char* kTooOld = "+2147483647";
constexpr const char* kServed = "+1";

[[noreturn]] void fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "trq2-bench-gen: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(2);
}

// splitmix64: small, fast and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return size_t(next() % n); }
};

struct File {
  std::string base;  // upper case
  int ext;
  int area;
  std::string indexName() const { return base + "." + kExtensions[ext]; }
};

std::string lowerCased(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// How the names are written on disk and in the listings.
enum class Case { AsIndexed, Lower, Mixed };

// The name in the case of the disk: lower case, or each part (before and
// after the dot) with its first character as it is and the rest lower case.
std::string onDisk(const std::string& name, Case c) {
  if (c == Case::AsIndexed) return name;
  std::string out = lowerCased(name);
  if (c == Case::Mixed)
    for (size_t i = 0; i < out.size(); ++i)
      if (i == 0 || out[i - 1] == '.') out[i] = name[i];
  return out;
}

void writeWhole(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot create", path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("cannot write", path);
    done += size_t(n);
  }
  if (::close(fd) != 0) fail("cannot write", path);
}

void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot create", path);
}

std::string areaDirName(int area) {
  char name[16];
  std::snprintf(name, sizeof name, "A%02d", area);
  return name;
}

// Unique bases: a length of 1 to 8, one longer after each collision.
std::vector<File> makeFiles(Random& rng, size_t count, int areas) {
  std::vector<File> files;
  files.reserve(count);
  std::unordered_set<std::string> seen;
  seen.reserve(count * 2);
  const size_t alphabet = sizeof kNameCharacters - 1;
  while (files.size() < count) {
    int length = 1 + int(rng.below(kMaxBase));
    for (;;) {
      std::string base;
      for (int i = 0; i < length; ++i) base += kNameCharacters[rng.below(alphabet)];
      if (seen.insert(base).second) {
        files.push_back({base, int(rng.below(8)), 1 + int(rng.below(size_t(areas)))});
        break;
      }
      if (length < kMaxBase) ++length;
    }
  }
  return files;
}

void writeIndex(const std::string& out, const std::vector<File>& files) {
  std::string bytes(files.size() * trq::kIndexRecordSize, '\0');
  for (size_t i = 0; i < files.size(); ++i)
    trq::encodeIndexRecord(IndexRecord{files[i].indexName(), uint16_t(files[i].area)},
                           reinterpret_cast<unsigned char*>(&bytes[i * trq::kIndexRecordSize]));
  writeWhole(out + "/TS/FILESIDX.TS", bytes);
}

void writeAreaRecords(const std::string& out, int areas) {
  std::string bytes(size_t(areas) * trq::kAreaRecordSize, '\0');
  for (int a = 1; a <= areas; ++a) {
    AreaRecord r;
    r.filePath = "C:\\FILES\\" + areaDirName(a);
    r.listingPath = r.filePath + "\\FILES.BBS";
    unsigned char* p =
        reinterpret_cast<unsigned char*>(&bytes[size_t(a - 1) * trq::kAreaRecordSize]);
    trq::encodeAreaRecord(r, p);
    // The area's name, which the processor does not read.
    trq::putFieldText(p, trq::kAreaTextField, "Benchmark area " + std::to_string(a));
  }
  writeWhole(out + "/TS/FILECFG.TES", bytes);
}

// One area: its directory, an empty file for each of its files and its
// listing, in index order.
void writeArea(const std::string& out, int area, const std::vector<File>& files,
               const std::vector<uint32_t>& members, Case nameCase) {
  const std::string dir = out + "/FILES/" + areaDirName(area);
  makeDirectory(dir);
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd < 0) fail("cannot open", dir);
  std::string listing;
  listing.reserve(members.size() * 96);
  char line[256];
  for (uint32_t i : members) {
    const File& f = files[i];
    const std::string name = onDisk(f.indexName(), nameCase);
    int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("cannot create", dir + "/" + name);
    ::close(fd);
    std::snprintf(line, sizeof line,
                  "%s [%02u] %u %02u-%02u-%02u Benchmark file %u of area %d\r\n"
                  "  | more about %s\r\n",
                  name.c_str(), i % 100, 100 + i % 900000, 1 + i % 12, 1 + i % 28, i % 100, i, area,
                  name.c_str());
    listing += line;
  }
  ::close(dirFd);
  writeWhole(dir + "/FILES.BBS", listing);
}

void writeAreas(const std::string& out, const std::vector<File>& files, int areas, Case nameCase) {
  std::vector<std::vector<uint32_t>> members(size_t(areas) + 1);
  for (uint32_t i = 0; i < files.size(); ++i) members[size_t(files[i].area)].push_back(i);
  std::atomic<int> nextArea{1};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int a; (a = nextArea++) <= areas;)
        writeArea(out, a, files, members[size_t(a)], nameCase);
    });
  for (std::thread& t : workers) t.join();
}

// Chooses request lines whose matches are disjoint, so that each workload
// brings a known set of files.
class Requests {
 public:
  Requests(const std::vector<File>& files, Random& rng) : files_(files), rng_(rng) {
    sorted_.resize(files.size());
    for (uint32_t i = 0; i < files.size(); ++i) sorted_[i] = i;
    std::sort(sorted_.begin(), sorted_.end(),
              [&](uint32_t a, uint32_t b) { return files_[a].base < files_[b].base; });
    byLength_.resize(kMaxBase + 1);
    for (uint32_t i = 0; i < files.size(); ++i) byLength_[files[i].base.size()].push_back(i);
  }

  void clear() {
    used_.assign(files_.size(), false);
    lines_.clear();
    expected_.clear();
  }

  // A served exact name; every third in lower case, every fifth with
  // another extension (which finds the file all the same).
  bool exact(const char* update = nullptr) {
    uint32_t t;
    if (!unusedFile(t, 1)) return false;
    const File& f = files_[t];
    std::string name = f.base + "." + kExtensions[counter_ % 5 == 4 ? (f.ext + 1) % 8 : f.ext];
    if (counter_ % 3 == 2) name = lowerCased(name);
    ++counter_;
    take(t, update != kTooOld);
    lines_.push_back(update ? name + " " + update : name);
    return true;
  }

  // A pattern with one `?` (not at its end), which matches this file only.
  bool question() {
    for (int tries = 0; tries < 1000; ++tries) {
      uint32_t t;
      if (!unusedFile(t, 2)) return false;
      std::string p = files_[t].base;
      p[rng_.below(p.size() - 1)] = '?';
      if (matchOnly(p, false, t)) {
        take(t, true);
        lines_.push_back(p + (tries % 2 ? ".*" : ".ZIP"));
        return true;
      }
    }
    return false;
  }

  // A prefix with `*` that matches two files (one when no prefix does).
  bool star() {
    for (int tries = 0; tries < 2000; ++tries) {
      uint32_t t;
      if (!unusedFile(t, 1)) return false;
      const std::string& base = files_[t].base;
      for (size_t k = 1; k <= base.size(); ++k) {
        std::string prefix = base.substr(0, k);
        auto [first, last] = prefixRange(prefix);
        const size_t n = size_t(last - first);
        if (n > 2) continue;
        if (n == 1 && tries < 1000) break;  // look for a pair first
        bool free = true;
        for (auto it = first; it != last; ++it) free = free && !used_[*it];
        if (!free) break;
        for (auto it = first; it != last; ++it) take(*it, true);
        lines_.push_back(prefix + (tries % 2 ? "*.*" : "*.ZIP"));
        return true;
      }
    }
    return false;
  }

  // A name, or a prefix with `*`, that matches nothing.
  void nothing() {
    const size_t alphabet = sizeof kNameCharacters - 1;
    for (;;) {
      const bool pattern = (counter_++ % 2) != 0;
      std::string s;
      for (size_t i = 0; i < (pattern ? 5u : 8u); ++i) s += kNameCharacters[rng_.below(alphabet)];
      auto [first, last] = prefixRange(s);
      if (first != last) continue;  // also no whole name equals s
      lines_.push_back(s + (pattern ? "*.*" : ".ZIP"));
      return;
    }
  }

  // A pattern that begins with `?` and matches this file only.
  bool wildFirst() {
    for (int tries = 0; tries < 1000; ++tries) {
      uint32_t t;
      if (!unusedFile(t, 3)) return false;
      const std::string& base = files_[t].base;
      std::string p;
      bool withStar = false;
      switch (tries % 3) {
        case 0:
          p = "?" + base.substr(1);
          break;
        case 1:
          p = "??" + base.substr(2);
          break;
        default:
          p = "?" + base.substr(1, 2 + rng_.below(base.size() - 2));
          withStar = true;
          break;
      }
      if (matchOnly(p, withStar, t)) {
        take(t, true);
        lines_.push_back(p + (withStar ? "*" : "") + (tries % 2 ? ".*" : ".ZIP"));
        return true;
      }
    }
    return false;
  }

  // `*` first and a numbered extension, which stays significant: no file.
  void starFirstNothing() {
    char line[16];
    std::snprintf(line, sizeof line, "*%c.A%02u", 'A' + int(counter_ % 26),
                  unsigned(counter_ % 100));
    ++counter_;
    lines_.push_back(line);
  }

  void write(const std::string& out, const std::string& workload) {
    for (size_t i = lines_.size(); i > 1; --i) std::swap(lines_[i - 1], lines_[rng_.below(i)]);
    std::string text;
    for (const std::string& l : lines_) text += l + "\r\n";
    writeWhole(out + "/REQ/" + workload + ".req", text);
    std::vector<std::string> names;
    for (uint32_t i : expected_) names.push_back(files_[i].indexName());
    std::sort(names.begin(), names.end());
    text.clear();
    for (const std::string& n : names) text += n + "\n";
    writeWhole(out + "/REQ/" + workload + ".expect", text);
  }

  size_t expectedCount() const { return expected_.size(); }

 private:
  bool unusedFile(uint32_t& t, size_t minLength) {
    for (int tries = 0; tries < 100000; ++tries) {
      t = uint32_t(rng_.below(files_.size()));
      if (!used_[t] && files_[t].base.size() >= minLength) return true;
    }
    return false;
  }

  void take(uint32_t t, bool served) {
    used_[t] = true;
    if (served) expected_.push_back(t);
  }

  std::pair<std::vector<uint32_t>::const_iterator, std::vector<uint32_t>::const_iterator>
  prefixRange(const std::string& prefix) const {
    auto first =
        std::lower_bound(sorted_.begin(), sorted_.end(), prefix,
                         [&](uint32_t i, const std::string& p) { return files_[i].base < p; });
    auto last = first;
    while (last != sorted_.end() && files_[*last].base.compare(0, prefix.size(), prefix) == 0)
      ++last;
    return {first, last};
  }

  // Whether the pattern p (`?` for any character) matches the base of file
  // t and of no other file. Without a star the base has p's length (p ends
  // in a letter or digit); with one it has at least p's length.
  bool matchOnly(const std::string& p, bool withStar, uint32_t t) const {
    auto fits = [&](const std::string& b) {
      for (size_t i = 0; i < p.size(); ++i)
        if (p[i] != '?' && p[i] != b[i]) return false;
      return true;
    };
    if (!fits(files_[t].base)) return false;
    for (size_t length = p.size(); length <= (withStar ? size_t(kMaxBase) : p.size()); ++length)
      for (uint32_t i : byLength_[length])
        if (i != t && fits(files_[i].base)) return false;
    return true;
  }

  const std::vector<File>& files_;
  Random& rng_;
  std::vector<uint32_t> sorted_;
  std::vector<std::vector<uint32_t>> byLength_;
  std::vector<bool> used_;
  std::vector<std::string> lines_;
  std::vector<uint32_t> expected_;
  unsigned counter_ = 0;
};

struct Mix {
  int exact, question, star, update, nothing;
};

bool makeMix(Requests& r, const Mix& m) {
  bool ok = true;
  for (int i = 0; i < m.exact; ++i) ok = r.exact() && ok;
  for (int i = 0; i < m.question; ++i) ok = r.question() && ok;
  for (int i = 0; i < m.star; ++i) ok = r.star() && ok;
  for (int i = 0; i < m.update; ++i) ok = r.exact(i % 2 ? kTooOld : kServed) && ok;
  for (int i = 0; i < m.nothing; ++i) r.nothing();
  return ok;
}

void writeRequests(const std::string& out, const std::vector<File>& files, Random& rng) {
  makeDirectory(out + "/REQ");
  Requests r(files, rng);
  bool ok = true;
  r.clear();
  ok = makeMix(r, {1, 0, 0, 0, 0}) && ok;
  r.write(out, "r1");
  r.clear();
  ok = makeMix(r, {18, 4, 4, 4, 2}) && ok;
  r.write(out, "r32");
  r.clear();
  ok = makeMix(r, {144, 32, 32, 32, 16}) && ok;
  r.write(out, "r256");
  r.clear();
  for (int i = 0; i < 240; ++i) ok = r.wildFirst() && ok;
  for (int i = 0; i < 16; ++i) r.starFirstNothing();
  r.write(out, "wild256");
  if (!ok) std::fprintf(stderr, "trq2-bench-gen: some requests found no file to aim at\n");
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: trq2-bench-gen --out DIR --files N [--areas A] [--seed S] "
               "[--lower-case | --mixed-case]\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  long files = 0, areas = 64;
  uint64_t seed = 1;
  Case nameCase = Case::AsIndexed;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--out")
      out = value();
    else if (a == "--files")
      files = std::strtol(value(), nullptr, 10);
    else if (a == "--areas")
      areas = std::strtol(value(), nullptr, 10);
    else if (a == "--seed")
      seed = std::strtoull(value(), nullptr, 10);
    else if (a == "--lower-case")
      nameCase = Case::Lower;
    else if (a == "--mixed-case")
      nameCase = Case::Mixed;
    else
      usage();
  }
  if (out.empty() || files < 300 || files > 10000000 || areas < 1 || areas > 999) usage();

  Random rng{seed};
  std::vector<File> all = makeFiles(rng, size_t(files), int(areas));
  makeDirectory(out);
  makeDirectory(out + "/TS");
  makeDirectory(out + "/FILES");
  writeIndex(out, all);
  writeAreaRecords(out, int(areas));
  writeAreas(out, all, int(areas), nameCase);
  writeRequests(out, all, rng);
  writeWhole(out + "/.complete", "");
  return 0;
}
