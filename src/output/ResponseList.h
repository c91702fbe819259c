// The response list from which the mailer sends the files.
#pragma once

#include "session/Session.h"
#include "session/Status.h"

namespace trq {

// The lines of the list: the packet (none when empty), then the sent
// matches, each as the mailer on this host opens it.
std::string responseListText(const Session& s, const std::string& packet);

// Phase 15: writes the response list under a temporary name in its own
// directory, to be published (creating its directories when needed; a
// device or a FIFO is written in place), naming the report packet
// first when packetDue, then every sent match; the local copies that it does
// not list are removed. Fatal when the file cannot be created or written.
Status writeResponseList(Session& s, bool packetDue);

// Puts the response list in place once the files that it names are whole
// (after the report packet is written), so that the mailer never sees a list
// that names a partial file. When the packet did not come to be under the
// name that the list gives it, the list is first written anew with the name
// the packet has, or without the packet. The files are then the mailer's.
// Fatal when the list cannot be put in place.
Status publishResponseList(Session& s);

}  // namespace trq
