// The files that a run makes for the mailer, and its record of them, as
// the run holds them while it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Env.h"
#include "session/Text.h"

namespace trq {

// The record of the files that this run makes for the mailer and of its
// temporary files (output/RunRecord.h).
struct RunRecord {
  // The run directory (output/RunDirectory.h), once it is asked for.
  std::optional<std::string> directory;
  std::unique_ptr<host::File> file;  // TRQ<pid>.RUN in the run directory, held deny-write
  std::string path;                  // its path; empty while it is not made
  bool unavailable = false;          // it cannot be made: the run goes on without one
  std::string stem;                  // the run's own part of its temporary names
  int temporaries = 0;               // temporary names given so far
  // Host paths of the temporary files and of the files put in place that
  // nothing would remove if the run ended before its response list is in
  // place.
  std::vector<std::string> unsent;
};

// The response list while it is made: published under a temporary name in
// its own directory once the files that it names are whole.
struct PendingResponseList {
  std::unique_ptr<host::Publication> file;  // none: not written (or published already)
  std::string packetNamed;                  // the packet that its first line names; empty: none
  bool inPlace = false;  // written at its own path (it is no file of its own), not renamed
};

// The files that the run makes for the mailer: the report packet and the
// response list (their record is the RunRecord).
struct RunFiles {
  // The report packet. Its name is the time at which it is named, or a later
  // one (packetNumber) when that is taken; empty when it cannot be had.
  Text<127> packetPath;
  uint32_t packetNumber = 0;
  PendingResponseList responseList;
};

}  // namespace trq
