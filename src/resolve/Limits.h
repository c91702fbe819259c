// The caller's class, its limits, the daily totals and the outcome flags.
#pragma once

#include <string>
#include <string_view>

#include "session/Session.h"

namespace trq {

// Phase 10: a caller named in the TRASHCAN list becomes Listed.
void checkTrashcan(host::Env& env, const Settings& settings, Caller& caller, ActivityLogBlock& log);
// Whether one line of the TRASHCAN list lists a caller of this address and
// name: a line that begins with a digit is an address (numbers missing at
// its end count as 0), any other line a name, compared ignoring case.
bool trashcanLineLists(std::string_view line, const NetAddress& address, std::string_view name);
// Phase 14: the totals already sent to the caller today (TRQTODAY.DAT),
// held from now until they are saved; first the charges that dead runs left
// unfinished are completed. When the totals cannot be had in time the run
// fails closed: it warns, and applyLimits lets only free files through.
void loadDailyTotals(Session& s);
// The same totals read without holding the file (and without creating it
// when it is missing), for a look at a session that changes nothing.
void readDailyTotals(host::Env& env, const Settings& settings, const std::string& programDir,
                     const Caller& caller, const host::LocalTime& sessionTime, Totals& totals);
// Phase 14: marks every match that may not be sent as over its limit and adds
// up what is sent.
void applyLimits(const Settings& settings, const Caller& caller, MatchTable& matches,
                 Totals& totals, ResolveObserver* observer);
// Phase 14: the outcome flags of the requests and the matches as the limits
// left them.
Outcome computeOutcome(const RequestTable& requests, const MatchTable& matches);
// Notes in the run's record what saveDailyTotals will store, right before
// the response list is put in place.
void recordDailyCharge(Session& s);
// Stores the caller's new daily totals in TRQTODAY.DAT and releases it,
// once the response list is in place: the totals count what was published.
void saveDailyTotals(Session& s);

}  // namespace trq
