// The activity log: one block of lines per run.
#pragma once

#include <string_view>

#include "session/Session.h"

namespace trq {

// Phase 6: opens LOGFILE= for appending, deny-write; warns when it cannot.
void openActivityLog(Session& s);
// Phase 9: the two header lines.
void writeLogHeader(Session& s);
// Writes one whole line (with its "\n") when the log is open.
void writeLogLine(Session& s, std::string_view line);
// Phase 18: sent, over-limit and not-found lines; closes the log.
void writeLogSummary(Session& s);

}  // namespace trq
