// The search of the BBS file base: the file index, the area records, the
// duplicate rules and local copies.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/Env.h"
#include "session/Session.h"

namespace trq {

// Phase 13: reads FILESIDX.TS once and matches every index record against
// the magic matches and the requests. Fatal when the index or the area
// configuration is missing.
void scanFileBase(Session& s);

// 0 when the name matches the pattern, 1 when it does not. '?' matches any
// one character, and nothing once the name has ended; everything else is
// compared exactly.
int wildMatch(std::string_view name, std::string_view pattern);

// How copyFile creates its destination.
enum class CopyMode {
  Replace,  // created, or emptied when it exists
  // Created only when no file (nor link, nor directory) of that name
  // exists, and on the disk (synced) before it is closed: a copy that is
  // then renamed into place.
  CreateNew,
};

// What copyFile did.
struct CopyResult {
  enum class Status {
    Copied,     // the source was read to its end and every byte written
    Short,      // a read, a write or the last flush (sync) failed: the copy may lack some bytes
    NameTaken,  // CopyMode::CreateNew: the name is taken on disk; what is there is left untouched
    Failed,     // the source cannot be opened, the destination cannot be created or no
                // buffer can be had; the destination is then not created
  };
  Status status = Status::Failed;
  int64_t bytes = 0;  // bytes written to the destination
  friend bool operator==(const CopyResult&, const CopyResult&) = default;
};

// Copies source to destination.
CopyResult copyFile(host::Env& env, std::string_view source, std::string_view destination,
                    CopyMode mode = CopyMode::Replace);

// The name of a local copy of fileName with the duplicate count worked in
// (FILE.ZIP with 1 gives FILE.ZI1, README with 12 gives README.12). Empty
// when the count has four or more digits or the name would exceed 12
// characters.
std::string localCopyName(std::string_view fileName, int duplicateCount);

}  // namespace trq
