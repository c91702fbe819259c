// The request list: one requested name per line, with an optional password
// and update-request time.
#pragma once

#include <string_view>

#include "session/Session.h"
#include "session/Status.h"

namespace trq {

// Phase 12: reads requestListPath into `requests` (resolving magic names as
// their lines are read) and deletes the file. Fatal when it is missing.
Status readRequestList(Session& s);

// Fills basePattern and extPattern of a request that is not magic from its
// first token (the requested name as written).
void buildPatterns(RequestEntry& request, std::string_view firstToken, bool checkExtension);

}  // namespace trq
