// The activity log: one block of lines per run. The block is collected in
// the Session while the run goes and appended whole at its end, under a
// short deny-write hold, so that runs at the same time neither split each
// other's blocks nor wait for each other's whole run.
#pragma once

#include <string_view>

#include "session/LogBlock.h"
#include "session/Session.h"

namespace trq {

// Phase 6: when LOGFILE= is set, finds the log writable (creating it when it
// is missing) and starts the run's block; warns when it cannot be opened or
// created.
void openActivityLog(host::Env& env, const Settings& settings, ActivityLogBlock& log);
// The same for a run that writes nothing: the block is started when the log
// could be written (the file, or a new one in its directory), and nothing
// is created.
void findActivityLog(host::Env& env, const Settings& settings, ActivityLogBlock& log);
// Phase 9: the two header lines.
void writeLogHeader(const Caller& caller, const host::LocalTime& sessionTime,
                    ActivityLogBlock& log);
// Phase 18: sent, over-limit and not-found lines; appends the block and
// closes the log.
void writeLogSummary(Session& s);
// The lines of writeLogSummary, added to the block without appending it.
void addLogSummary(const RequestTable& requests, const MatchTable& matches, ActivityLogBlock& log);
// Appends the block as it stands and closes the log (the end of a run by a
// fatal error).
void appendLogBlock(Session& s);

}  // namespace trq
