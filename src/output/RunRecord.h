// The record of a run's files. A run publishes the files that it makes for
// the mailer (local copies, the report packet, the response list; see
// host/Env.h) under temporary names; the response list comes last. While it
// does, it keeps a record of them, TRQ<pid>.RUN in the run directory
// (output/RunDirectory.h), which only the mailer's user can open, held
// deny-write for as long as the run lives, so that a later run can tell what
// a killed run left behind and remove it, and can complete its charge of the
// daily totals.
//
// The record is a text file of lines:
//   RUN <pid>                   the first line
//   LIST <path>                 the response list that the run writes
//   TEMP <path>                 a temporary file, noted before it is made
//   FILE <identity> <path>      a file about to be put in place under its
//                               final name (by Env::fileIdentity)
//   CHARGE <day> <month> <year> <address> <files> <bytes> <files> <bytes>
//                               what the run is about to store in the
//                               caller's record of TRQTODAY.DAT for that day:
//                               the record's files and bytes before, and after
//   SENT [<path>]               the response list is about to be renamed into
//                               place from this temporary file (no path: it
//                               is written in place)
//   CHARGED                     TRQTODAY.DAT holds the charge
// Paths are host paths. A run that ends normally removes its record once its
// response list is in place and its charge is stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/RunFiles.h"
#include "session/RunParts.h"

namespace trq {

// What keeping the run's record takes: the host; the program's directory,
// where the run directory is looked for first; the caller, whose response
// list the record names; the record itself; and the activity log's block,
// which hears the warnings of the steps that keep the record (that the run
// can keep none, that the daily totals or a packet cannot be had).
struct RecordKeeper {
  host::Env& env;
  const std::string& programDir;
  const Caller& caller;
  RunRecord& record;
  ActivityLogBlock& log;
};

// A new temporary name in the directory of finalPath, hidden and this run's
// own (".TRQ<pid>-<n>.tmp", after the name of its record), noted in the
// record before the file is made.
std::string temporaryPath(RecordKeeper& keeper, std::string_view finalPath);
// A temporary file that is gone: renamed into place, or removed by the run.
void forgetTemporary(host::Env& env, RunRecord& record, std::string_view temporary);
// Removes a temporary file of this run that was never published.
void discardTemporary(host::Env& env, RunRecord& record, host::Publication& file);

// Publishes a whole file for the mailer (a local copy, the report packet)
// under its final name without replacing a file of that name, and notes it
// in the record first. Gives the host path of the file in place; none when
// the name is taken (or the file is not whole, or the rename fails): the
// temporary file is then still there.
std::optional<std::string> placeFile(host::Env& env, RunRecord& record, host::Publication& file,
                                     std::string_view finalPath);
// Removes one of the files that this run put in place, by the host path
// that placeFile gave.
void removePlacedFile(host::Env& env, RunRecord& record, const std::string& hostPath);

// What a run stores in the caller's record of TRQTODAY.DAT: the record's
// values before the run (0 when it has none) and after it.
struct DailyCharge {
  int day = 0, month = 0, year = 0;  // the totals' day: day 1-31, month 0-11, full year
  NetAddress address;
  uint16_t filesBefore = 0;
  uint32_t bytesBefore = 0;
  uint16_t filesAfter = 0;
  uint32_t bytesAfter = 0;
  friend bool operator==(const DailyCharge&, const DailyCharge&) = default;
};
// Notes the charge before the response list is put in place, so that a later
// run can complete it when this one is killed before it is stored.
void recordCharge(RecordKeeper& keeper, const DailyCharge& charge);
// Notes that the response list is about to be put in place from the
// temporary file (empty: it is written in place): from then on its files
// are the mailer's.
void recordListPublished(host::Env& env, RunRecord& record, std::string_view temporary);
// The response list is in place: nothing of what it names is this run's to
// remove any more.
void listPublished(RunRecord& record);
// Notes that the charge is stored.
void recordCharged(RunRecord& record);

// The run's files are done with: the record is removed.
void closeRunRecord(host::Env& env, RunRecord& record);
// The run ends with its charge not stored (the daily totals could not be
// written): the record is let go but left, for a later run to complete the
// charge.
void leaveRunRecord(RunRecord& record);
// The run ends before its response list is in place (a fatal error): its
// temporary files and the files it put in place are removed, then the record.
void abandonRunFiles(host::Env& env, RunRecord& record);

// Removes what runs that are gone left behind, by their records in the run
// directory. A record is a dead run's when its lock can be had. What such a
// run put in place before its response list was, and its temporary files,
// can never be sent and are removed at once; so is all of it when the run
// had begun to put its list in place but the list is still under its
// temporary name. Once the list is in place, the files are the mailer's:
// they are removed only when that list no longer exists and the record is
// at least kSentRecordAge seconds old, so that a session that is still
// sending them keeps them. A file is removed only while it is the very file
// that the record notes (its identity), and a temporary file only when its
// name is one that the record's run gives.
void removeDeadRunLeftovers(RecordKeeper& keeper);

// How long the files of a run that had put its response list in place are
// kept after the run is gone and the list removed: a day.
constexpr uint32_t kSentRecordAge = 24 * 60 * 60;

// The charge of a dead run that put its response list in place but was
// killed before it noted the charge stored, with the run's record held.
struct UnfinishedCharge {
  DailyCharge charge;
  std::unique_ptr<host::File> record;
};
// The unfinished charges of dead runs. Asked while the daily totals are
// held, so that no other run changes them meanwhile.
std::vector<UnfinishedCharge> unfinishedCharges(RecordKeeper& keeper);
// Notes in the dead run's record that its charge is stored (or can no
// longer be), and lets the record go.
void chargeFinished(UnfinishedCharge& unfinished);

}  // namespace trq
