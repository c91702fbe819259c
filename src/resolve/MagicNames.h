// Magic names: names that the sysop defines for a file pattern (a path whose
// last component may hold wildcards).
#pragma once

#include "session/RunParts.h"

namespace trq {

// The MagicList phase: reads magicListPath into `magics`.
void readMagicList(host::Env& env, const Settings& settings, MagicTable& magics,
                   ResolveObserver* observer);

// Appends at most one match for the request: the newest file that the magic
// entry's path finds and that is newer than the request's update time.
void resolveMagicRequest(host::Env& env, const Settings& settings, MatchTable& matches,
                         ResolveObserver* observer, RequestEntry& request, const MagicEntry& magic);

}  // namespace trq
