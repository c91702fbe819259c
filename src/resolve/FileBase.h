// The search of the BBS file base: the file index, the area records, the
// duplicate rules and the names of local copies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/Env.h"
#include "resolve/FileBaseFormat.h"
#include "resolve/IndexReader.h"
#include "session/RunParts.h"
#include "session/Status.h"

namespace trq {

// How the scan reads the index.
struct ScanOptions {
  // Records of a block of the index (at least one); the tests choose a few,
  // so that a small index is read in many blocks.
  size_t indexBlockRecords = kIndexBlockRecords;
};

// The files of the scan's local copies. The run gives the scan the form
// that its policy asks for (output/LocalCopies.h): one that writes each copy
// and puts it in place, noted in the run's record, or one that only looks
// at what a copy would get, for a run that writes nothing.
class CopyFiles {
 public:
  virtual ~CopyFiles() = default;
  // Readies a copy of source, a file of size bytes, for the directory dir
  // (which ends with a separator): a whole copy under a temporary name
  // there, or for a look, a directory that the copy could be written to.
  // False when it cannot be had; nothing is then left.
  virtual bool prepare(const std::string& source, int64_t size, const std::string& dir) = 0;
  // Puts the copy readied last in place at path, in that directory, when no
  // file has that name: its host path; none when the name is taken.
  virtual std::optional<std::string> place(const std::string& path) = 0;
  // The copy readied last is not put in place: it goes.
  virtual void discard() = 0;
};

// The Scan phase: reads FILESIDX.TS once and matches every index record against
// the magic matches and the requests of the table; a request that a file
// is found for is marked found, and the file added to the matches (as its
// local copy, made through copies, when its area asks for one). Fatal when
// the index or the area configuration is missing, or the memory for the
// scan cannot be had.
Status scanFileBase(host::Env& env, const Settings& settings, const Caller& caller,
                    RequestTable& requests, MatchTable& matches, CopyFiles& copies,
                    ResolveObserver* observer, const ScanOptions& options = {});

// The name of an index record as the scan reads it: up to its NUL, and one
// that fills all 13 bytes cut to the 12 characters a match holds.
inline std::string_view indexedName(const unsigned char* record) {
  size_t length = 0;
  while (length < kIndexNameField && record[length] != 0) ++length;
  if (length > decltype(MatchEntry::fileName)::capacity)
    length = decltype(MatchEntry::fileName)::capacity;
  return std::string_view(reinterpret_cast<const char*>(record), length);
}
// Where the scan looks for an indexed file: the area's filePath, a
// backslash (added even when filePath ends in one) and the name. A filePath
// that ends in a slash is a host path, as an index of host directories
// writes it, and is joined as the host joins it: without a backslash.
inline std::string indexedFilePath(std::string_view filePath, std::string_view name) {
  std::string path;
  path.reserve(filePath.size() + 1 + name.size());
  path.append(filePath);
  if (path.empty() || path.back() != '/') path += '\\';
  path.append(name);
  return path;
}

// 0 when the name matches the pattern, 1 when it does not. '?' matches any
// one character, and nothing once the name has ended; everything else is
// compared exactly.
int wildMatch(std::string_view name, std::string_view pattern);

// The name of a local copy of fileName with the duplicate count worked in
// (FILE.ZIP with 1 gives FILE.ZI1, README with 12 gives README.12). Empty
// when the count has four or more digits or the name would exceed 12
// characters.
std::string localCopyName(std::string_view fileName, int duplicateCount);

// Copies the file at source, the index's indexName with its duplicate
// number, to copyLocalDir and lets the match name the copy (the copy-naming
// rule, from localCopyName). copyNameTaken tells a name that an earlier
// local copy of this run has. False when no copy could be made; nothing is
// then left in copyLocalDir. Copies that are only looked at make none: the
// match names the copy it would get.
bool makeLocalCopy(host::Env& env, const Settings& settings, CopyFiles& copies,
                   std::string_view indexName, int duplicates, const std::string& source,
                   const host::FoundFile& file,
                   const std::function<bool(std::string_view)>& copyNameTaken, MatchEntry& m);

}  // namespace trq
