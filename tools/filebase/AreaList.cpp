/*
 * Turns the text of an areas file into a bbs directory and a list of areas, and gives up at the
 * first fault. Each statement either opens an area or fills the one opened last, which area_
 * points to; the value parsers check a text before storing it. Rules that need the whole file,
 * such as numbers claimed twice, are tested once all statements are accepted. Messages take their
 * position from line_, so it has to be right before fail is called.
 */
#include "filebase/AreaList.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "filebase/Words.h"
#include "resolve/FileBaseFormat.h"
#include "session/Text.h"

namespace trq::filebase {

namespace {

// The longest path an area record holds, and the longest BBS directory that
// still leaves room in one for a listing made there ("\AREA00001.BBS").
constexpr size_t kRecordPathCharacters = kAreaTextField - 1;
constexpr size_t kBbsDirCharacters = kRecordPathCharacters - 14;
constexpr size_t kAnyPath = 4096;

bool sameName(std::string_view path, std::string_view name) {
  size_t cut = path.find_last_of("\\/");
  return equalsIgnoreCase(cut == std::string_view::npos ? path : path.substr(cut + 1), name);
}

}  // namespace

// A drive without a separator after it is not enough: C:\TS is rooted, but C:TS depends on the
// drive's current directory and is not.
bool isRootedPath(std::string_view path) {
  if (!path.empty() && isPathSeparator(path[0])) return true;
  return path.size() >= 3 && host::driveLetter(path) && isPathSeparator(path[2]);
}

char separatorOf(std::string_view path) {
  return host::driveLetter(path) || path.find('\\') != std::string_view::npos ? '\\' : '/';
}

std::string joinWithSeparatorOf(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && !isPathSeparator(path.back())) path += separatorOf(dir);
  path += name;
  return path;
}

AreaList::AreaList(std::string source, std::ostream& errors)
    : source_(std::move(source)), errors_(errors) {}

bool AreaList::fail(const std::string& message) {
  errors_ << source_ << ":" << line_ << ": " << message << "\n";
  return false;
}

// The whole-file test runs only when every statement was accepted. Nothing is cleared first, so a
// second read on the same object would add to the areas of the first.
bool AreaList::read(std::istream& in) {
  return readStatements(in, line_,
                        [&](const StatementLine& l, const std::string&) {
                          return statement(l.keyword, trimmed(l.rest));
                        }) &&
         checkWhole();
}

bool AreaList::statement(std::string_view keyword, std::string_view rest) {
  auto is = [&](const char* k) { return equalsIgnoreCase(keyword, k); };
  if (is("bbs")) return pathValue(rest, bbsDir, kBbsDirCharacters + 1);
  if (is("area")) {
    AreaHeading h = areaHeading(rest);
    if (!h.number) return fail("area number 1 to 65535 expected: " + h.numberWord);
    // Growing the vector can move the earlier areas, which would leave an old area_ dangling; it
    // is pointed at the new element below, before another statement uses it.
    AreaSpec& a = areas.emplace_back();
    a.number = *h.number;
    a.name = h.name;
    a.line = line_;
    area_ = &a;
    return true;
  }
  // Tested before area_, so a misspelt keyword ahead of the first area is reported as unknown, not
  // as misplaced.
  bool known =
      is("dir") || is("listing") || is("level") || is("free") || is("copylocal") || is("recurse");
  if (!known) return fail("unknown keyword: " + std::string(keyword));
  if (!area_) return fail(std::string(keyword) + " outside an area");
  AreaSpec& a = *area_;
  if (is("dir")) {
    if (!pathValue(rest, a.dir, kAreaTextField)) return false;
    while (a.dir.size() > 1 && isPathSeparator(a.dir.back()) &&
           !(a.dir.size() == 3 && host::driveLetter(a.dir)))
      a.dir.pop_back();
    return true;
  }
  if (is("listing")) return listingValue(rest, a);
  if (is("recurse")) return recurseValue(rest, a);
  if (is("level")) {
    auto n = number(rest, 0, 65535);
    if (!n) return fail("level 0 to 65535 expected: " + std::string(rest));
    a.level = uint16_t(*n);
    return true;
  }
  if (!rest.empty()) return fail(std::string(keyword) + " takes no value: " + std::string(rest));
  if (is("free"))
    a.free = true;
  else
    a.copyLocal = true;
  return true;
}

// The capacity counts one character more than the longest path accepted, so a capacity of 80 takes
// 79 characters. On failure out keeps its old value.
bool AreaList::pathValue(std::string_view value, std::string& out, size_t capacity) {
  if (value.empty()) return fail("a path is missing");
  if (!isRootedPath(value))
    return fail("a path from the root (/... or X:\\...) expected: " + std::string(value));
  if (value.size() >= capacity)
    return fail("path longer than " + std::to_string(capacity - 1) +
                " characters: " + std::string(value));
  out = std::string(value);
  return true;
}

// none, a name in the area's directory, or a path.
bool AreaList::listingValue(std::string_view value, AreaSpec& a) {
  if (value.empty()) return fail("listing FILES.BBS, DESCRIPT.ION, none or a path expected");
  // A later listing line replaces an earlier one. A path left over from before would otherwise
  // still take precedence over a plain name given now.
  a.listingPath.clear();
  if (equalsIgnoreCase(value, "none")) {
    a.listingKind = ListingKind::None;
    return true;
  }
  const bool descriptIon = sameName(value, "DESCRIPT.ION");
  a.listingKind = descriptIon ? ListingKind::DescriptIon : ListingKind::InPlace;
  a.listingGiven = true;
  // A drive letter alone makes it a path, so C:FILES.BBS is refused by pathValue as not rooted
  // instead of being stored as a name.
  const bool isPath =
      value.find_first_of("\\/") != std::string_view::npos || host::driveLetter(value);
  if (!isPath) {
    a.listingName = std::string(value);
    return true;
  }
  // trq2 reads a listing of its own form under the path in the record; a
  // DESCRIPT.ION is only read here.
  return pathValue(value, a.listingPath, descriptIon ? kAnyPath : kAreaTextField);
}

// FIRST-LAST
bool AreaList::recurseValue(std::string_view value, AreaSpec& a) {
  size_t dash = value.find('-');
  auto first = number(value.substr(0, dash), 1, 65535);
  // Without a dash, npos + 1 wraps to 0 and the whole value would be parsed again, so that "100"
  // would pass as 100-100; nullopt makes it fail instead. A written 100-100 is accepted.
  auto last =
      dash == std::string_view::npos ? std::nullopt : number(value.substr(dash + 1), 1, 65535);
  if (!first || !last || *last < *first)
    return fail("recurse FIRST-LAST expected (the area numbers of the subdirectories): " +
                std::string(value));
  // At least 1 by the range check above, which leaves 0 free to mean that the area does not
  // recurse.
  a.recurseFirst = unsigned(*first);
  a.recurseLast = unsigned(*last);
  return true;
}

bool AreaList::checkWhole() {
  if (bbsDir.empty()) {
    line_ = 0;
    return fail("no bbs line: the directory that receives FILESIDX.TS and FILECFG.TES");
  }
  // Every number an area or its subdirectories may take, and the line that claims it.
  struct Claim {
    unsigned first, last;
    int line;
  };
  std::vector<Claim> claims;
  for (const AreaSpec& a : areas) {
    line_ = a.line;
    if (a.dir.empty()) return fail("area " + std::to_string(a.number) + " has no dir");
    if (a.recurseFirst && !a.listingPath.empty())
      return fail("area " + std::to_string(a.number) +
                  ": a recursing area takes a listing name for each directory, not a path");
    // Area 2 with recurse 100-199 claims 2-2 and 100-199. An area whose own number lies in its
    // range, such as area 100 with the same range, therefore collides with itself.
    claims.push_back({a.number, a.number, a.line});
    if (a.recurseFirst) claims.push_back({a.recurseFirst, a.recurseLast, a.line});
  }
  // Once sorted by first number, comparing neighbours is enough: while each claim starts after the
  // one before it ends, the ends rise too, so no earlier claim can reach a later one. With 100-199
  // and 150-150, 150 is not above 199 and the file is refused.
  std::sort(claims.begin(), claims.end(),
            [](const Claim& x, const Claim& y) { return x.first < y.first; });
  for (size_t i = 1; i < claims.size(); ++i) {
    if (claims[i].first > claims[i - 1].last) continue;
    line_ = std::max(claims[i].line, claims[i - 1].line);
    return fail("area number " + std::to_string(claims[i].first) + " is given twice (lines " +
                std::to_string(claims[i - 1].line) + " and " + std::to_string(claims[i].line) +
                ")");
  }
  return true;
}

}  // namespace trq::filebase
