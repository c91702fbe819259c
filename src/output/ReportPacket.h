// The report netmail: a type-2 packet for the caller and a copy for the
// local sysop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output/ReportTemplate.h"
#include "output/RunRecord.h"
#include "session/RunParts.h"

namespace trq {

// The to-name and the from-name of a packet's message may take 36 bytes with
// their NUL: longer names are cut to this many characters.
constexpr size_t kPacketNameLength = 35;

// Yes for REPORT=Always, or for REPORT=Errors while not allGood.
bool reportWanted(const Settings& settings, const Outcome& outcome);
// The main packet's path in TEMP for a number: TEMP, a backslash unless it
// ends in a separator already, and the number's 12-character name.
std::string tempPacketPath(const std::string& temp, uint32_t number);
// The ResponseList phase, first: when a report is wanted and TRQ.TPL can be read, names the
// packet (packetPath: the name of the time, or of the next number that no
// file has) and answers yes. No file is made yet.
bool preparePacketPath(host::Env& env, const Settings& settings, const std::string& programDir,
                       const Outcome& outcome, RunFiles& files);
// The Report phase: when a report is wanted, publishes the packet (host/Env.h) with
// the message (reportText; none: TRQ.TPL cannot be read, which is warned
// of) under the name packetPath has, or the next free one when another run
// took that meanwhile; packetPath is then the packet's path, or empty when
// it could not be written, which the console and the activity log are told
// (reportPacketWarning). With CCPKTPATH=, the copy likewise, synced to
// outlive a crash.
void writeReport(RecordKeeper& keeper, const Settings& settings, const Outcome& outcome,
                 const std::optional<std::string>& message, RunFiles& files);
// The line (with its line feed) by which a run tells that the packet for the
// caller could not be written at its path.
std::string reportPacketWarning(std::string_view path);
// The message text of the report, from TRQ.TPL (every line ended by CR),
// formed without writing anything; none when no report is wanted or
// TRQ.TPL cannot be read.
std::optional<std::string> reportText(const std::string& programDir, const ReportFacts& facts);

}  // namespace trq
