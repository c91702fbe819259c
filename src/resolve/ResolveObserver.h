// What the resolution of a session decides, told as it is decided: to a tool
// that explains a setup or a session on the program's own code. trq2 itself
// sets no observer (Session::observer stays null) and decides silently; each
// place that tells something does so only when an observer is set.
//
// A session with an observer makes no local copy: the scan names the copy
// that a match would get (the first name free by the copy-naming rule) and
// leaves the disk as it is.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/Env.h"
#include "session/RunParts.h"

namespace trq {

// How the scan decided about an index record whose name passed a request's
// patterns.
enum class ScanVerdict {
  NoAreaRecord,   // its area has no record in FILECFG.TES
  LevelTooHigh,   // its area's level is above the class's highest
  DuplicateName,  // an earlier match has the same name (SENDDUPENAME=N)
  DuplicateBase,  // an earlier match has the same base, another extension (CHECKEXTENSION=N)
  NotOneFile,     // the index name holds a wildcard, a drive or a separator
  NotOnDisk,      // listed in the index, not found in its area's directory
  DuplicateSize,  // an earlier match of the same name has the same size
  NotNewer,       // not newer than the update request's time
  Matched,        // a match for the caller (matchIndex)
  TableFull,      // it would match, but the match table has no room
};

struct ScanStep {
  const RequestEntry& request;
  std::string_view fileName;  // as the index has it
  uint16_t area = 0;
  ScanVerdict verdict = ScanVerdict::Matched;
  // The area's level and the class's highest; level is -1 when the area
  // has no record.
  int32_t level = -1;
  int32_t maxLevel = 0;
  // The earlier match that decided a duplicate verdict; -1: none.
  int32_t decidedBy = -1;
  // The path that the scan looked for on disk, as trq2 writes it; empty
  // when it did not look.
  std::string_view path;
  const host::FoundFile* found = nullptr;  // what it found there
  int32_t matchIndex = -1;                 // Matched: the match added
  // Matched with a local copy: the copy's name by the copy-naming rule (the
  // match names the one it would have on disk).
  std::string_view copyRuleName;
};

// How applyLimits decided about a match.
struct LimitStep {
  enum class Verdict { Free, Sent, OverFiles, OverKilobytes };
  Verdict verdict = Verdict::Sent;
  int32_t matchIndex = 0;
  // The files counted before this one (today's earlier sessions included)
  // and the class's limit (0: none).
  int64_t filesBefore = 0;
  int32_t maxFiles = 0;
  // The kilobytes with this one (today's earlier sessions included) and the
  // class's limit (0: none).
  uint32_t kilobytesWith = 0;
  int32_t maxKB = 0;
};

class ResolveObserver {
 public:
  virtual ~ResolveObserver() = default;

  // readMagicList passes over a line that is neither a comment nor a magic
  // name (no space after the name, or a password with no space after it).
  virtual void magicLineNotUnderstood(std::string_view line) { (void)line; }

  // readRequestList has read a request line into the request (its patterns
  // are built, or it is magic and resolved: magicResolved came first).
  virtual void requestRead(const RequestEntry& request, std::string_view line) {
    (void)request;
    (void)line;
  }

  // resolveMagicRequest: the files that the pattern finds, the one selected
  // (null: none) and whether the password given is the magic name's. A
  // pattern that cannot name a file finds nothing (files empty).
  virtual void magicResolved(const RequestEntry& request, const MagicEntry& magic,
                             const std::vector<host::FoundFile>& files,
                             const host::FoundFile* selected, bool passwordRight) {
    (void)request;
    (void)magic;
    (void)files;
    (void)selected;
    (void)passwordRight;
  }

  // The scan's decision about one index record for one request.
  virtual void scanDecided(const ScanStep& step) { (void)step; }

  // applyLimits' decision about one match.
  virtual void limitDecided(const LimitStep& step) { (void)step; }
};

}  // namespace trq
