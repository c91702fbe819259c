// The BBS's DOWNLOAD.LOG.
#pragma once

#include <string>

#include "output/RunFiles.h"
#include "session/RunParts.h"

namespace trq {

// The DownloadLog phase: with UPDATECOUNTERS=Y appends "%05d %s%s" for every sent match
// of the file base.
void updateDownloadLog(host::Env& env, const Settings& settings, const std::string& programDir,
                       RunRecord& record, const MatchTable& matches, ActivityLogBlock& activityLog);

}  // namespace trq
