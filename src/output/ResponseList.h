// The response list from which the mailer sends the files.
#pragma once

#include "session/Session.h"

namespace trq {

// Phase 15: creates the response list (creating its directories when
// needed), names the report packet first when packetDue, then every sent
// match. Fatal when the file cannot be created.
void writeResponseList(Session& s, bool packetDue);

}  // namespace trq
