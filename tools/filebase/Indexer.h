// The index mode: builds FILESIDX.TS and FILECFG.TES from the directories
// of an areas file, so that trq2 serves every regular file in them, with
// the descriptions of their listings.
//
// Index names are upper case, as the BBS writes them: trq2 compares request
// patterns, which are upper case, exactly with the index, and finds each
// file on disk without regard to case. A name that trq2 cannot serve is
// reported, never dropped in silence: one that begins with a dot (trq2's
// search never finds it), one longer than 12 characters or not of the form
// NAME.EXT (1-8 and 0-3 characters), one with a blank, a control character,
// a backslash or a wildcard, and one that differs only in case from another
// file of the area (trq2 finds the one first in byte order, which is the one
// indexed).
//
// The new files are published in the BBS directory (host/Env.h,
// Lasting::Crash: synced, renamed into place, the directory synced), the
// listings made here first, then
// FILECFG.TES, then FILESIDX.TS: a trq2 run that starts meanwhile reads the
// old file base or the new one. Area numbers are those of the areas file, so
// a run that meets the new FILECFG.TES with the old FILESIDX.TS still reads
// sound records. When the run fails, nothing has been replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/AreaList.h"
#include "host/Env.h"
#include "resolve/FileBaseFormat.h"

namespace trq::filebase {

// Why a name cannot be served.
enum class NameFault {
  None,
  Hidden,     // begins with a dot
  TooLong,    // more than 12 characters
  Character,  // a blank, a control character, a backslash, '*' or '?'
  NotShort,   // not NAME.EXT with 1-8 and 0-3 characters
};
NameFault nameFault(std::string_view name);
const char* nameFaultText(NameFault fault);

// The listing that the index mode makes for an area whose descriptions are
// not read in place (a converted DESCRIPT.ION, or an empty one), in the BBS
// directory.
std::string madeListingPath(std::string_view bbsDir, unsigned area);

struct IndexSummary {
  unsigned areas = 0;         // area records written
  uint64_t files = 0;         // index entries
  uint64_t namesSkipped = 0;  // files that cannot be served
  unsigned areaProblems = 0;  // directories or listings that could not be used
};

class Indexer {
 public:
  // Each name skipped and each problem goes to `problems` as one line;
  // `progress`, when given, gets a line that is rewritten about once a
  // second (for a terminal).
  Indexer(host::Env& env, std::ostream& problems, std::ostream* progress = nullptr);
  ~Indexer();

  // Builds the file base in the areas' BBS directory. False when the old
  // one is left as it was (also under `strict` when anything was
  // reported); the reason has been written to `problems`.
  bool run(const AreaList& list, bool strict);
  const IndexSummary& summary() const { return summary_; }

  // The name of the lock file in the BBS directory that one index run holds.
  static constexpr const char* kLockName = "TRQINDEX.LCK";

 private:
  class Output;
  struct Name;
  struct Skipped;

  void indexArea(const AreaSpec& areaSpec, unsigned number, const std::string& dir,
                 const std::string& label, unsigned& nextSubarea);
  bool makeListing(unsigned number, const std::string& text, AreaRecord& record);
  void say(const std::string& what);
  void problem(unsigned area, const std::string& what);
  void tick();
  void clearProgress();
  void discardAll();

  host::Env& env_;
  std::ostream& problems_;
  std::ostream* progress_;
  IndexSummary summary_;
  std::string bbsDir_;
  bool failed_ = false;
  std::string failedPath_;  // the listing that could not be written
  std::unique_ptr<Output> index_;
  std::vector<std::unique_ptr<Output>> listings_;
  struct NamedRecord {
    std::string name;
    AreaRecord record;
  };
  std::map<unsigned, NamedRecord> records_;
  std::vector<Name> names_;  // of the directory in hand, kept for its room
  uint64_t filesSeen_ = 0;
  std::chrono::steady_clock::time_point lastTick_{};
  size_t progressWidth_ = 0;
};

}  // namespace trq::filebase
