// The caller's class, its limits, the daily totals and the outcome flags.
#pragma once

#include "session/Session.h"

namespace trq {

// Phase 10: a caller named in the TRASHCAN list becomes Listed.
void checkTrashcan(Session& s);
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
