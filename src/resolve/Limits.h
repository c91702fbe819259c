// The caller's class, its limits, the daily totals and the outcome flags.
#pragma once

#include <string_view>

#include "session/Session.h"

namespace trq {

// Phase 10: a caller named in the TRASHCAN list becomes Listed.
void checkTrashcan(Session& s);
// Whether one line of the TRASHCAN list lists a caller of this address and
// name: a line that begins with a digit is an address (numbers missing at
// its end count as 0), any other line a name, compared ignoring case.
bool trashcanLineLists(std::string_view line, const NetAddress& address, std::string_view name);
// Phase 14: the totals already sent to the caller today (TRQTODAY.DAT).
void loadDailyTotals(Session& s);
// The same totals read without holding the file (and without creating it
// when it is missing), for a look at a session that changes nothing.
void readDailyTotals(Session& s);
// Phase 14: marks every match that may not be sent as over its limit and adds
// up what is sent.
void applyLimits(Session& s);
// Phase 14: the outcome flags.
void computeOutcome(Session& s);
// Stores the caller's new daily totals in TRQTODAY.DAT and releases it.
void saveDailyTotals(Session& s);

}  // namespace trq
