// The files of the scan's local copies, in the form that the run's policy
// asks for.
#pragma once

#include <memory>

#include "output/RunRecord.h"
#include "resolve/FileBase.h"
#include "session/RunParts.h"

namespace trq {

// The local copies of a run. A run that writes copies each file whole
// under a temporary name in copyLocalDir, noted in its record, and renames
// it to its name there without replacing a file (sent in this session
// only: not synced). A run that writes nothing (RunPolicy) makes no copy:
// it looks at whether the directory takes one and at which name no file has.
std::unique_ptr<CopyFiles> localCopyFiles(RecordKeeper& keeper, const RunPolicy& policy);

}  // namespace trq
