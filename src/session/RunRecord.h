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

#include <string>
#include <string_view>

#include "session/Session.h"

namespace trq {

// A new temporary name in the directory of finalPath, hidden and this run's
// own (".TRQ<pid>-<n>.tmp", after the name of its record), noted in the
// record before the file is made.
std::string temporaryPath(Session& s, std::string_view finalPath);
// A temporary file that is gone: renamed into place, or removed by the run.
void forgetTemporary(Session& s, std::string_view temporary);
// Removes a temporary file of this run that was never published.
void discardTemporary(Session& s, host::Publication& file);

// Publishes a whole file for the mailer (a local copy, the report packet)
// under its final name without replacing a file of that name, and notes it
// in the record first. False when the name is taken (or the file is not
// whole, or the rename fails); the temporary file is then still there.
bool placeFile(Session& s, host::Publication& file, std::string_view finalPath);
// Removes one of the files that this run put in place.
void removePlacedFile(Session& s, std::string_view path);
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
// only while it is the very file that the record notes (its identity), and a
// temporary file only when its name is one that the record's run made.
void removeDeadRunLeftovers(Session& s);

// How long the files of a run that had put its response list in place are
// kept after the run is gone and the list removed: a day.
constexpr uint32_t kSentRecordAge = 24 * 60 * 60;

}  // namespace trq
