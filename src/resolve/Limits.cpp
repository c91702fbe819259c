#include "resolve/Limits.h"

namespace trq {

void checkTrashcan(Session&) {}

void loadDailyTotals(Session&) {}

void applyLimits(Session&) {}

void computeOutcome(Session&) {}

void saveDailyTotals(Session&) {}

}  // namespace trq
