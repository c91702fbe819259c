#include "session/ActivityLog.h"

namespace trq {

void openActivityLog(Session&) {}

void writeLogHeader(Session&) {}

void writeLogLine(Session&, std::string_view) {}

void writeLogSummary(Session&) {}

}  // namespace trq
