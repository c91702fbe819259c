#include "run/RunSequence.h"

#include <cstdint>
#include <memory>
#include <string>

#include "output/ActivityLog.h"
#include "output/DailyTotals.h"
#include "output/DownloadLog.h"
#include "output/LocalCopies.h"
#include "output/ReportPacket.h"
#include "output/ResponseList.h"
#include "output/RunRecord.h"
#include "resolve/FileBase.h"
#include "resolve/Limits.h"
#include "resolve/MagicNames.h"
#include "resolve/RequestList.h"
#include "session/Configuration.h"
#include "session/Console.h"
#include "session/SessionInput.h"
#include "session/Version.h"

namespace trq {

namespace {

// The program's arguments, argv[0] its path.
struct Arguments {
  int argc;
  const char* const* argv;
  const ScanPhase& scan;  // none: scanFileBase
};

struct PhaseEntry {
  RunPhase phase;
  Status (*run)(Session& s, const Arguments& a);
};

// The phases in their order. A run that writes nothing (RunPolicy) takes
// the same phases; those that would write leave it to the Session.
constexpr PhaseEntry kPhases[] = {
    // The program's directory, TRQ.CFG and its completion.
    {RunPhase::Settings,
     [](Session& s, const Arguments& a) {
       loadSettings(s.env, a.argc > 0 ? a.argv[0] : "", s.settings, s.programDir);
       return Status::ok();
     }},
    {RunPhase::Banner,
     [](Session& s, const Arguments&) {
       printBanner(s.env);
       return Status::ok();
     }},
    {RunPhase::Arguments,  // the mode line and the argument test
     [](Session& s, const Arguments& a) {
       return checkArguments(s.env, s.settings, a.argc - 1) ? Status::ok()
                                                            : Status::end(kExitUsage);
     }},
    {RunPhase::ActivityLog,
     [](Session& s, const Arguments&) {
       if (s.policy.writes)
         openActivityLog(s.env, s.settings, s.activityLog);
       else
         findActivityLog(s.env, s.settings, s.activityLog);
       return Status::ok();
     }},
    {RunPhase::Tables,
     [](Session& s, const Arguments&) {
       return allocateTables(s.settings, s.requests, s.matches, s.magics);
     }},
    {RunPhase::SessionInput,  // the SRIF file or the command line
     [](Session& s, const Arguments& a) {
       return readSessionInput(s.env, s.settings, s.caller, a.argc, a.argv);
     }},
    {RunPhase::SessionTime,  // and the log's header
     [](Session& s, const Arguments&) {
       s.sessionTime = takeSessionTime(s.env);
       writeLogHeader(s.caller, s.sessionTime, s.activityLog);
       return Status::ok();
     }},
    {RunPhase::Trashcan,
     [](Session& s, const Arguments&) {
       checkTrashcan(s.env, s.settings, s.caller, s.activityLog);
       return Status::ok();
     }},
    {RunPhase::MagicList,
     [](Session& s, const Arguments&) {
       readMagicList(s.env, s.settings, s.magics, s.observer);
       return Status::ok();
     }},
    {RunPhase::RequestList,  // magic requests resolved as they are read
     [](Session& s, const Arguments&) {
       return readRequestList(s.env, s.settings, s.caller, s.magics, s.requests, s.matches,
                              s.observer);
     }},
    {RunPhase::DeadRuns,  // what killed runs left goes before this run makes local copies
     [](Session& s, const Arguments&) {
       if (!s.policy.writes) return Status::ok();
       RecordKeeper keeper = recordKeeper(s);
       removeDeadRunLeftovers(keeper);
       return Status::ok();
     }},
    {RunPhase::Scan,  // the file base with descriptions, and the local copies
     [](Session& s, const Arguments& a) {
       RecordKeeper keeper = recordKeeper(s);
       const std::unique_ptr<CopyFiles> copies = localCopyFiles(keeper, s.policy);
       if (a.scan) return a.scan(s, *copies);
       return scanFileBase(s.env, s.settings, s.caller, s.requests, s.matches, *copies, s.observer);
     }},
    {RunPhase::DailyTotals,
     [](Session& s, const Arguments&) {
       if (s.policy.writes) {
         RecordKeeper keeper = recordKeeper(s);
         loadDailyTotals(keeper, s.settings, s.sessionTime, s.totals);
       } else
         readDailyTotals(s.env, s.settings, s.programDir, s.caller, s.sessionTime, s.totals);
       return Status::ok();
     }},
    {RunPhase::Limits,  // and the outcome
     [](Session& s, const Arguments&) {
       applyLimits(s.settings, s.caller, s.matches, s.totals, s.observer);
       s.outcome = computeOutcome(s.requests, s.matches);
       return Status::ok();
     }},
    {RunPhase::ResponseList,  // the packet's path, then the list that names it
     [](Session& s, const Arguments&) {
       const bool packetDue =
           preparePacketPath(s.env, s.settings, s.programDir, s.outcome, s.files);
       if (!s.policy.writes) return Status::ok();
       RecordKeeper keeper = recordKeeper(s);
       return writeResponseList(keeper, s.settings, s.matches,
                                packetDue ? s.files.packetPath.str() : std::string(),
                                s.files.responseList);
     }},
    {RunPhase::Report,  // the report packet and its copy
     [](Session& s, const Arguments&) {
       if (!s.policy.writes) return Status::ok();
       RecordKeeper keeper = recordKeeper(s);
       writeReport(keeper, s.settings, s.outcome, reportText(s.programDir, reportFacts(s)),
                   s.files);
       return Status::ok();
     }},
    // The response list is put in place when every file it names is whole,
    // and only then are the daily totals stored: a run killed before charges
    // nothing, and one killed after has its charge in its record, which a
    // later run completes.
    {RunPhase::Publish,
     [](Session& s, const Arguments&) {
       if (!s.policy.writes) return Status::ok();
       RecordKeeper keeper = recordKeeper(s);
       recordDailyCharge(keeper, s.sessionTime, s.totals);
       if (Status published = publishResponseList(keeper, s.settings, s.matches,
                                                  s.files.packetPath.view(), s.files.responseList);
           !published.isOk())
         return published;
       saveDailyTotals(s.settings, s.caller, s.sessionTime, s.totals, s.runRecord);
       closeRunRecord(s.env, s.runRecord);
       return Status::ok();
     }},
    {RunPhase::DownloadLog,
     [](Session& s, const Arguments&) {
       if (s.policy.writes)
         updateDownloadLog(s.env, s.settings, s.programDir, s.runRecord, s.matches, s.activityLog);
       return Status::ok();
     }},
    {RunPhase::Summary,  // the final log lines, and the block appended
     [](Session& s, const Arguments&) {
       addLogSummary(s.requests, s.matches, s.activityLog);
       if (s.policy.writes)
         appendLogBlock(s.env, s.settings, s.programDir, s.caller, s.runRecord, s.activityLog);
       return Status::ok();
     }},
};

}  // namespace

int runSession(Session& s, int argc, const char* const* argv, const ScanPhase& scan,
               RunWatcher* watcher) {
  const Arguments arguments{argc, argv, scan};
  for (const PhaseEntry& entry : kPhases) {
    const Status status = entry.run(s, arguments);
    if (watcher) watcher->phaseDone(entry.phase, status);
    if (status.isOk()) continue;
    return status.fatal ? endRun(s, status) : status.exitCode;
  }
  return kExitOk;
}

int endRun(Session& s, const Status& fatal) {
  std::string line = formatText("*** Error: %s ***\n", fatal.message.c_str());
  s.env.writeConsole(line);
  // The run ends with the error whether or not the log takes the line.
  writeLogLine(s.activityLog, line);
  if (s.policy.writes) {
    appendLogBlock(s.env, s.settings, s.programDir, s.caller, s.runRecord, s.activityLog);
    // Nothing that this run made for the mailer is in a response list.
    abandonRunFiles(s.env, s.runRecord);
  }
  s.env.writeConsole("\n[Delaying 2 seconds]\n");
  s.env.sleepSeconds(2);
  return fatal.exitCode;
}

namespace {

// Code page 437 box-drawing characters and their UTF-8 forms.
struct BoxChar {
  unsigned char cp437;
  const char* utf8;
};
constexpr BoxChar kBoxChars[] = {
    {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBB, "\u2557"},
    {0xBA, "\u2551"}, {0xC8, "\u255A"}, {0xBC, "\u255D"},
};

std::string consoleText(host::Env& env, const std::string& cp437) {
  if (!env.consoleIsUtf8()) return cp437;
  std::string out;
  for (char c : cp437) {
    const char* replacement = nullptr;
    for (const BoxChar& b : kBoxChars)
      if (static_cast<unsigned char>(c) == b.cp437) replacement = b.utf8;
    if (replacement)
      out += replacement;
    else
      out += c;
  }
  return out;
}

}  // namespace

void printBanner(host::Env& env) {
  std::string title = "  ";
  title += kProductName;
  title += " v";
  title += kVersion;
  title += " for OS/2  ";
  const std::string border(title.size(), '\xCD');
  std::string banner;
  banner += '\xC9' + border + '\xBB' + '\n';
  banner += '\xBA' + title + '\xBA' + '\n';
  banner += '\xC8' + border + '\xBC' + '\n' + '\n';
  env.writeConsole(consoleText(env, banner));
}

int argumentsWanted(const Settings& settings) {
  return settings.srifMode ? 1 : (settings.sameFile ? 4 : 5);
}

bool checkArguments(host::Env& env, const Settings& cfg, int argumentCount) {
  printConsole(env, "TRQ is operating in %s mode.\n\n", cfg.srifMode ? "SRIF" : "command line");
  if (argumentCount == argumentsWanted(cfg)) return true;
  const char* name = "TRQ2";
  printConsole(env, "Mode     Command line syntax\n");
  printConsole(env, "cmd      %s <infile> <outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n",
               name);
  printConsole(env, "cmd (SF) %s <in & outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n",
               name);
  printConsole(env, "SRIF     %s <full path and filename of SRIF-file>\n", name);
  printConsole(env, "\nSee TRQ.DOC for the correct setup with your mailer.\n");
  return false;
}

namespace {

// Tables are at most 4 GB each, the most that a 32-bit size can describe: a
// larger capacity counts as memory that cannot be had, whatever the host
// would promise for it.
constexpr uint64_t kTableBytesLimit = 0xFFFFFFFFull;

template <typename T>
bool allocateTable(FixedTable<T>& table, int32_t capacity) {
  if (capacity < 1) capacity = 1;
  if (uint64_t(capacity) * sizeof(T) > kTableBytesLimit) return false;
  return table.allocate(size_t(capacity));
}

}  // namespace

Status allocateTables(const Settings& cfg, RequestTable& requests, MatchTable& matches,
                      MagicTable& magics) {
  bool ok = allocateTable(requests, cfg.maxFreqs);
  ok = allocateTable(matches, cfg.maxMatches) && ok;
  ok = allocateTable(magics, cfg.maxMagics) && ok;
  if (!ok) return Status::fatalError(kExitNoMemory, "not enough memory; turn swapping on!");
  return Status::ok();
}

host::LocalTime takeSessionTime(host::Env& env) {
  return env.localTime(env.now());
}

}  // namespace trq
