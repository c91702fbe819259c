// TRQTODAY.DAT, the totals sent to each caller today when AVOIDMULTI=Y:
// held from their load until they are stored, after the response list is
// in place, so that they count what was published.
#pragma once

#include <string>

#include "output/RunRecord.h"
#include "session/RunParts.h"

namespace trq {

// The DailyTotals phase: the totals already sent to the caller today (TRQTODAY.DAT),
// held from now until they are saved; first the charges that dead runs left
// unfinished are completed. When the totals cannot be had in time the run
// fails closed: it warns, and applyLimits lets only free files through.
void loadDailyTotals(RecordKeeper& keeper, const Settings& settings,
                     const host::LocalTime& sessionTime, Totals& totals);
// The same totals read without holding the file (and without creating it
// when it is missing), for a look at a session that changes nothing.
void readDailyTotals(host::Env& env, const Settings& settings, const std::string& programDir,
                     const Caller& caller, const host::LocalTime& sessionTime, Totals& totals);
// Notes in the run's record what saveDailyTotals will store, right before
// the response list is put in place.
void recordDailyCharge(RecordKeeper& keeper, const host::LocalTime& sessionTime,
                       const Totals& totals);
// Stores the caller's new daily totals in TRQTODAY.DAT and releases it,
// once the response list is in place: the totals count what was published.
// The record notes the charge stored, or is left for a later run to
// complete it when it cannot be.
void saveDailyTotals(const Settings& settings, const Caller& caller,
                     const host::LocalTime& sessionTime, Totals& totals, RunRecord& record);

}  // namespace trq
