// The activity log: one block of lines per run. The block is collected in
// the Session while the run goes and appended whole at its end, under a
// short deny-write hold, so that runs at the same time neither split each
// other's blocks nor wait for each other's whole run.
#pragma once

#include <string_view>

#include "output/RunFiles.h"
#include "session/LogBlock.h"
#include "session/RunParts.h"

namespace trq {

// The ActivityLog phase: when LOGFILE= is set, finds the log writable (creating it when it
// is missing) and starts the run's block; warns when it cannot be opened or
// created.
void openActivityLog(host::Env& env, const Settings& settings, ActivityLogBlock& log);
// The same for a run that writes nothing: the block is started when the log
// could be written (the file, or a new one in its directory), and nothing
// is created.
void findActivityLog(host::Env& env, const Settings& settings, ActivityLogBlock& log);
// The SessionTime phase, then: the two header lines.
void writeLogHeader(const Caller& caller, const host::LocalTime& sessionTime,
                    ActivityLogBlock& log);
// The Summary phase: the sent, over-limit and not-found lines, added to the block.
void addLogSummary(const RequestTable& requests, const MatchTable& matches, ActivityLogBlock& log);
// Appends the block as it stands to the log and closes it: at the end of
// the run, and at its end by a fatal error. The lock of the log is in the
// run directory (the record keeps where that is); a block that cannot be
// written whole is taken out again, with a line of the caller's address
// that says so.
void appendLogBlock(host::Env& env, const Settings& settings, const std::string& programDir,
                    const Caller& caller, RunRecord& record, ActivityLogBlock& block);

}  // namespace trq
