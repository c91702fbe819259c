// The description of a file base as trq2-filebase reads it: one statement a
// line (areas, files, listing lines, raw index entries, files and
// directories on disk), read into a model that the writer turns into
// FILESIDX.TS, FILECFG.TES, the listings and the files. The format is
// described in tools/filebase/README.md.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/FileBaseFormat.h"

namespace trq::filebase {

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
  std::string name;  // goes into the record's first field, which trq2 does not read
  AreaRecord record;
  bool writeListing = true;
  int line = 0;  // where the area was defined
};

struct Listing {
  std::string path;  // as first written
  std::vector<std::string> lines;
};

class Description {
 public:
  // Messages about faulty lines go to `errors` as "SOURCE:LINE: message".
  Description(std::string source, std::ostream& errors);

  // Reads statements up to the end of the input; stops at the first faulty
  // line with a message and returns false.
  bool read(std::istream& in);

  std::string bbsDir;  // empty: TESSARAN, else the default
  // In the order of the file and index lines. A name of 13 characters fills
  // its field with no NUL.
  std::vector<IndexRecord> index;
  std::map<unsigned, Area> areas;
  std::deque<Listing> listings;  // a deque: pointers to its elements stay valid
  std::vector<DiskFile> files;
  std::vector<std::string> directories;

 private:
  bool fail(const std::string& message);
  bool statement(std::string_view keyword, std::string_view rest);
  bool areaStatement(std::string_view keyword, std::string_view rest);
  bool fileStatement(std::string_view rest);
  bool putStatement(std::string_view rest);
  bool indexStatement(std::string_view rest);
  Listing* currentListing();
  bool pathValue(std::string_view value, std::string& out, size_t capacity);
  template <typename T>
  bool fieldValue(std::string_view value, const char* what, T& out);

  std::string source_;
  std::ostream& errors_;
  int line_ = 0;
  Area* area_ = nullptr;            // the area that statements apply to
  Listing* lastListing_ = nullptr;  // where continuation lines go
};

// The path text of a name in a directory: a backslash between them unless
// the directory is empty or already ends in a separator.
std::string joinPath(std::string_view dir, std::string_view name);

// The number of records in FILECFG.TES: the highest area given.
unsigned areaRecordCount(const Description& d);

}  // namespace trq::filebase
