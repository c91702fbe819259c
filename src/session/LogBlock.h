// The run's block of the activity log while the run goes: lines collected
// in memory by every phase that logs, appended to the log at the run's end
// (output/ActivityLog.h).
#pragma once

#include <string_view>

#include "session/RunParts.h"

namespace trq {

// Adds one whole line (with its "\n") to the block when the log is open.
inline void writeLogLine(ActivityLogBlock& log, std::string_view line) {
  if (log) log.lines.append(line);
}

}  // namespace trq
