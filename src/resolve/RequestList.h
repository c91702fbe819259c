// The request list: one requested name per line, with an optional password
// and update-request time.
#pragma once

#include <string_view>

#include "session/RunParts.h"
#include "session/Status.h"

namespace trq {

// The RequestList phase: reads the caller's requestListPath into `requests`, resolving
// the magic names of the table as their lines are read (their files go to
// `matches`), and deletes the file. Fatal when it is missing.
Status readRequestList(host::Env& env, const Settings& settings, const Caller& caller,
                       const MagicTable& magics, RequestTable& requests, MatchTable& matches,
                       ResolveObserver* observer);

// Fills basePattern and extPattern of a request that is not magic from its
// first token (the requested name as written).
void buildPatterns(RequestEntry& request, std::string_view firstToken, bool checkExtension);

}  // namespace trq
