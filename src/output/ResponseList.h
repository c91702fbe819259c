// The response list from which the mailer sends the files.
#pragma once

#include <string>
#include <string_view>

#include "output/RunRecord.h"
#include "session/RunParts.h"
#include "session/Status.h"

namespace trq {

// The lines of the list: the packet (none when empty), then the sent
// matches, each as the mailer on this host opens it.
std::string responseListText(host::Env& env, const Settings& settings, const MatchTable& matches,
                             const std::string& packet);

// The ResponseList phase: writes the caller's response list under a temporary name in its
// own directory, to be published (creating its directories when needed; a
// device or a FIFO is written in place), naming the report packet first
// (none when empty), then every sent match; the local copies that it does
// not list are removed. Fatal when the file cannot be created or written.
Status writeResponseList(RecordKeeper& keeper, const Settings& settings, const MatchTable& matches,
                         const std::string& packet, PendingResponseList& list);

// Puts the response list in place once the files that it names are whole
// (after the report packet is written), so that the mailer never sees a list
// that names a partial file. When the packet did not come to be under the
// name that the list gives it, the list is first written anew with the name
// the packet has, or without the packet. The files are then the mailer's.
// packetPath is the packet as it came to be. Fatal when the list cannot be
// put in place.
Status publishResponseList(RecordKeeper& keeper, const Settings& settings,
                           const MatchTable& matches, std::string_view packetPath,
                           PendingResponseList& list);

}  // namespace trq
