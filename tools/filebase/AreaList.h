// The areas file of the index mode: which directories of this host are
// served as which file areas, and where the file base goes. The format is
// described in tools/filebase/README.md:
//
//   bbs /srv/fido/ts
//   area 1 General
//     dir /srv/files/general
//     free
//   area 2 Utilities
//     dir /srv/files/utils
//     listing DESCRIPT.ION
//     level 10
//     recurse 100-199
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace trq::filebase {

// Where an area's descriptions come from.
enum class ListingKind {
  InPlace,      // a listing of trq2's form (FILES.BBS), which trq2 reads where it is
  DescriptIon,  // a DESCRIPT.ION, converted into a listing next to the file base
  None,         // no descriptions
};

struct AreaSpec {
  unsigned number = 0;
  std::string name;  // goes into the record's first field, which trq2 does not read
  std::string dir;   // as written, without a separator at its end
  ListingKind listingKind = ListingKind::InPlace;
  // The listing: a name in the area's directory (and in each subdirectory)
  // found without regard to case, or, when listingPath is set, that path.
  std::string listingName = "FILES.BBS";
  std::string listingPath;
  bool listingGiven = false;  // by a listing line: one that is not there is reported
  uint16_t level = 0;
  bool free = false;
  bool copyLocal = false;
  // Subdirectories, at any depth, become the areas recurseFirst to
  // recurseLast; 0: the directory alone.
  unsigned recurseFirst = 0;
  unsigned recurseLast = 0;
  int line = 0;  // where the area begins
};

class AreaList {
 public:
  // Messages about faulty lines go to `errors` as "SOURCE:LINE: message".
  AreaList(std::string source, std::ostream& errors);

  // Reads the whole file; stops at the first faulty line with a message and
  // returns false. Also false, with a message, when the file as a whole is
  // faulty (no bbs line, an area without dir, area numbers used twice).
  bool read(std::istream& in);

  std::string bbsDir;
  std::vector<AreaSpec> areas;  // in the order of the file

 private:
  bool fail(const std::string& message);
  bool statement(std::string_view keyword, std::string_view rest);
  bool pathValue(std::string_view value, std::string& out, size_t capacity);
  bool listingValue(std::string_view value, AreaSpec& a);
  bool recurseValue(std::string_view value, AreaSpec& a);
  bool checkWhole();

  std::string source_;
  std::ostream& errors_;
  int line_ = 0;
  AreaSpec* area_ = nullptr;
};

// A path text begins at a root: a separator, or a drive "X:" and a separator.
bool isRootedPath(std::string_view path);

// The separator that a path text uses: '\' for a drive path or one that
// holds a backslash, else '/'.
char separatorOf(std::string_view path);

// A name in a directory, joined with the directory's own separator unless
// the directory already ends in one.
std::string joinWithSeparatorOf(std::string_view dir, std::string_view name);

}  // namespace trq::filebase
