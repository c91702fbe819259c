// The record of a run's files. A run writes the files that it makes for the
// mailer (local copies, the report packet, the response list) under
// temporary names and renames them into place when they are whole; the
// response list comes last. While it does, it keeps a record of them in
// programDir, TRQ<pid>.RUN, held deny-write for as long as the run lives, so
// that a later run can tell what a killed run left behind and remove it.
//
// The record is a text file of lines:
//   RUN <pid>                        the first line
//   LIST <path>                      the response list that the run writes
//   TEMP <path>                      a temporary file, noted before it is made
//   FILE <identity> <path>           a file about to be put in place under its
//                                    final name (by Env::fileIdentity)
//   SENT                             the response list is about to be put in place
// Paths are host paths. A run that ends normally removes its record once its
// response list is in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/Session.h"

namespace trq {

// A new temporary name in the directory of finalPath, hidden and this run's
// own (".TRQ<pid>-<n>.tmp"), noted in the record before the file is made.
std::string temporaryPath(Session& s, std::string_view finalPath);
// A temporary file that is gone: renamed into place, or removed by the run.
void forgetTemporary(Session& s, std::string_view temporary);
// Removes a temporary file of this run.
void removeTemporary(Session& s, std::string_view temporary);

// Puts a whole temporary file in place under its final name (a local copy,
// the report packet) without replacing a file of that name, and notes it in
// the record first. Gives the host path of the file in place; none when the
// name is taken (or the rename fails): the temporary file is then still
// there.
std::optional<std::string> placeFile(Session& s, std::string_view temporary,
                                     std::string_view finalPath);
// Removes one of the files that this run put in place, by the host path
// that placeFile gave.
void removePlacedFile(Session& s, const std::string& hostPath);
// Notes that the response list is about to be put in place: from then on its
// files are the mailer's.
void recordListPublished(Session& s);

// The response list is in place: the record is removed.
void closeRunRecord(Session& s);
// The run ends before its response list is in place (a fatal error): its
// temporary files and the files it put in place are removed, then the record.
void abandonRunFiles(Session& s);

// Removes what runs that are gone left behind, by their records in
// programDir. A record is a dead run's when its lock can be had. What such a
// run put in place before its response list was, and its temporary files,
// can never be sent and are removed. Once the run had begun to put its list
// in place, its files are the mailer's: they are removed only when that list
// no longer exists and the record is at least kSentRecordAge seconds old, so
// that a session that is still sending them keeps them. A file is removed
// only while it is the very file that the record notes (its identity).
void removeDeadRunLeftovers(Session& s);

// How long the files of a run that had put its response list in place are
// kept after the run is gone and the list removed: a day.
constexpr uint32_t kSentRecordAge = 24 * 60 * 60;

}  // namespace trq
