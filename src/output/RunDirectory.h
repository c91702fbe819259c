// Where a run keeps the files of its own that no other local user may open:
// its record (output/RunRecord.h) and the lock files that keep runs apart
// on the files they share. And the hold of such a shared file for a change.
//
// The run directory is the program's directory when a file can be made
// there. An install that the mailer's user cannot write (a root-owned
// prefix) has it in the directory of the report packet instead: TEMP, or
// without TEMP the current directory, where the mailer's user writes the
// packets anyway. When neither takes a file there is none.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/FileOps.h"
#include "output/RunFiles.h"
#include "session/RunParts.h"

namespace trq {

// The run directory, a path that ends with a separator; empty when there is
// none. It is found once, when it is first asked for, and kept in the
// run record.
const std::string& runDirectory(host::Env& env, const std::string& programDir, RunRecord& record);
// Where the run directory would be, both places, for a message.
std::string runDirectoryPlaces(host::Env& env, const std::string& programDir);

// A file that runs share with each other and with other programs (the
// daily totals, the activity log, DOWNLOAD.LOG), held for a change. Runs
// keep each other apart by an exclusive hold of a lock file in the run
// directory, which only the mailer's user can open: a user who may only
// read the shared file can neither stall nor change a run by holding it.
// Without a run directory the shared file itself is held deny-write.
struct HeldShared {
  std::unique_ptr<host::File> lock;  // the lock file, held; none when the file itself is held
  std::unique_ptr<host::File> file;  // the shared file, for reading and writing; none: not had
  bool created = false;              // the shared file was missing and has been created
  // Not had for the lock: other runs held it all the time waited, or the
  // lock file is not the mailer's user's alone.
  bool noLock = false;
};
// Holds the file at path (created when it is missing) under the lock file
// lockName of the run directory, waiting for the lock as `wait` says.
HeldShared holdShared(host::Env& env, const std::string& programDir, RunRecord& record,
                      std::string_view path, std::string_view lockName, host::Mode mode,
                      host::LockWait wait);

}  // namespace trq
