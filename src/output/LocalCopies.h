// The local copies that the scan makes: the files, in the form that the
// run's policy asks for, and the copying of a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "output/RunRecord.h"
#include "resolve/FileBase.h"
#include "session/RunParts.h"

namespace trq {

// What copyFile did.
struct CopyResult {
  enum class Status {
    Copied,  // the source was read to its end and every byte written
    Short,   // a read or a write failed: the copy may lack some bytes
    Failed,  // the source cannot be opened or no buffer can be had; nothing is written
  };
  Status status = Status::Failed;
  int64_t bytes = 0;  // bytes written to the destination
  friend bool operator==(const CopyResult&, const CopyResult&) = default;
};

// Copies the file at source into the open destination, from where it stands.
CopyResult copyFile(host::Env& env, std::string_view source, host::File& destination);

// The local copies of a run. A run that writes copies each file whole
// under a temporary name in copyLocalDir, noted in its record, and renames
// it to its name there without replacing a file (sent in this session
// only: not synced). A run that writes nothing (RunPolicy) makes no copy:
// it looks at whether the directory takes one and at which name no file has.
std::unique_ptr<CopyFiles> localCopyFiles(RecordKeeper& keeper, const RunPolicy& policy);

}  // namespace trq
