// The whole state of one run: its parts (session/RunParts.h) and the files
// that it makes (output/RunFiles.h). Every phase reads what the earlier
// phases left in the Session and adds its own results; the run hands each
// phase the parts it reads and writes (run/RunSequence.cpp).
#pragma once

#include <string>

#include "host/Env.h"
#include "output/ReportTemplate.h"
#include "output/RunFiles.h"
#include "output/RunRecord.h"
#include "session/RunParts.h"

namespace trq {

struct Session {
  explicit Session(host::Env& environment) : env(environment) {}

  host::Env& env;
  RunPolicy policy;
  // Told of what the resolution decides, for a tool that explains it; none
  // in trq2, which decides silently. It changes nothing.
  ResolveObserver* observer = nullptr;

  // Settings (TRQ.CFG) and the program's own directory.
  Settings settings;
  std::string programDir;  // ends with a separator; empty for the current directory

  Caller caller;

  // Tables, allocated once at start-up.
  RequestTable requests;
  MatchTable matches;
  MagicTable magics;

  Totals totals;
  Outcome outcome;

  RunFiles files;
  RunRecord runRecord;
  ActivityLogBlock activityLog;
  host::LocalTime sessionTime;

  int32_t maxFiles() const { return classLimit(settings.maxFiles, caller); }
  int32_t maxKB() const { return classLimit(settings.maxKB, caller); }
  int32_t maxLevel() const { return classLimit(settings.maxLevel, caller); }
};

// The keeper of the session's own record.
inline RecordKeeper recordKeeper(Session& s) {
  return {s.env, s.programDir, s.caller, s.runRecord, s.activityLog};
}

// What the report tells, from the session's parts.
inline ReportFacts reportFacts(const Session& s) {
  return {s.env, s.settings, s.caller, s.requests, s.matches, s.totals, s.outcome};
}

}  // namespace trq
