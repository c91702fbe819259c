// The report netmail: a type-2 packet for the caller and a copy for the
// local sysop.
#pragma once

#include "session/Session.h"

namespace trq {

// Yes for REPORT=Always, or for REPORT=Errors while not allGood.
bool reportWanted(const Session& s);
// Phase 15: when a report is wanted and TRQ.TPL can be read, fixes
// packetPath and answers yes.
bool preparePacketPath(Session& s);
// Phase 16: writes the packet at packetPath and, with CCPKTPATH=, the copy.
void writeReport(Session& s);

}  // namespace trq
