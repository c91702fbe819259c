// The names of one directory as the host keeps them for lookups without
// regard to case, and the store that keeps the listings of large
// directories between runs.
//
// Reading a directory of tens of thousands of names costs a run more than
// everything else it does, and a file base whose names are lower case on
// disk needs every one of its directories read. So the listing of a large
// directory is kept in a file of its own, under the store directory, and a
// later run takes it from there for as long as the directory is unchanged:
// same device, number, size, modification and change time, to the
// nanosecond. A name added, removed or renamed sets both times anew, and
// the change time cannot be set back by any user, so a changed directory is
// never taken for the one that was stored. Since the kernel's directory
// times are coarse (a few milliseconds), a listing is stored only once its
// directory has been left alone for a while (StoreRules::settleSeconds): a
// change right after the read then still gives the directory a time of its
// own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trq::host {

// What tells one state of a directory from every other.
struct DirectoryStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  bool operator==(const DirectoryStamp&) const = default;
};

struct DirectoryListing {
  std::string text;                // the names, each ended by a NUL
  std::vector<uint32_t> starts;    // where each name begins in text
  std::vector<uint32_t> byFolded;  // 1 + a name's start, 0: empty; by the name's upper case
  bool sorted = false;             // starts in byte order of the names
  DirectoryStamp stamp;            // the directory when it was read

  std::string_view at(uint32_t start) const { return std::string_view(text.data() + start); }
  void add(std::string_view name);
  // Builds the table of every name by its upper case (open addressing, half
  // full at most), so names equal but for case are found next to each other.
  void index();
  // The name that equals this one ignoring ASCII case, the first in byte
  // order when several do; empty when none does.
  std::string_view findIgnoringCase(std::string_view name) const;
  // Whether the directory holds exactly this name.
  bool contains(std::string_view name) const;
};

// Where and when listings are stored.
struct StoreRules {
  std::string directory;      // host path of the store; empty: nothing is stored
  size_t fewestNames = 1000;  // smaller directories are read quickly enough
  int64_t settleSeconds = 2;  // how long a directory must have been left alone
};

// The stored listing of the directory in this state into `listing`. False
// when none is stored for it, or what is stored does not hold together (it
// is then read anew and stored again).
bool loadStoredListing(const StoreRules& rules, const DirectoryStamp& stamp,
                       DirectoryListing& listing);

// Stores the listing of the directory at hostDir, read when the clock stood
// at readSeconds, if the directory is large enough, was left alone long
// enough before the read and lies on a file system whose directory times
// the kernel keeps itself (keepsDirectoryTimes).
// Nothing is said when it cannot be stored: the next run reads the
// directory again.
void storeListing(const StoreRules& rules, const std::string& hostDir,
                  const DirectoryListing& listing, int64_t readSeconds, int64_t readNanoseconds);

// Whether the directory lies on a file system on which the kernel itself
// keeps a directory's times as its names change. On others (network file
// systems above all) the times may come late or from another clock, and no
// listing is stored.
bool keepsDirectoryTimes(const std::string& hostDir);

}  // namespace trq::host
