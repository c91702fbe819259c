// The caller's class, its limits and the outcome flags (the daily totals
// that the limits count are in output/DailyTotals.h).
#pragma once

#include <string>
#include <string_view>

#include "session/RunParts.h"

namespace trq {

// The Trashcan phase: a caller named in the TRASHCAN list becomes Listed.
void checkTrashcan(host::Env& env, const Settings& settings, Caller& caller, ActivityLogBlock& log);
// Whether one line of the TRASHCAN list lists a caller of this address and
// name: a line that begins with a digit is an address (numbers missing at
// its end count as 0), any other line a name, compared ignoring case.
bool trashcanLineLists(std::string_view line, const NetAddress& address, std::string_view name);
// The Limits phase: marks every match that may not be sent as over its limit and adds
// up what is sent.
void applyLimits(const Settings& settings, const Caller& caller, MatchTable& matches,
                 Totals& totals, ResolveObserver* observer);
// The Limits phase, then: the outcome flags of the requests and the matches as the limits
// left them.
Outcome computeOutcome(const RequestTable& requests, const MatchTable& matches);

}  // namespace trq
