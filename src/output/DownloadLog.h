// The BBS's DOWNLOAD.LOG.
#pragma once

#include "session/Session.h"

namespace trq {

// Phase 17: with UPDATECOUNTERS=Y appends "%05d %s%s" for every sent match
// of the file base.
void updateDownloadLog(Session& s);

}  // namespace trq
