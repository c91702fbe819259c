#include "run/RunSequence.h"

#include <cstdint>
#include <string>

#include "output/DownloadLog.h"
#include "output/ReportPacket.h"
#include "output/ResponseList.h"
#include "resolve/FileBase.h"
#include "resolve/Limits.h"
#include "resolve/MagicNames.h"
#include "resolve/RequestList.h"
#include "session/ActivityLog.h"
#include "session/Configuration.h"
#include "session/Console.h"
#include "session/RunRecord.h"
#include "session/SessionInput.h"
#include "session/Version.h"

namespace trq {

int runSession(Session& s, int argc, const char* const* argv, const ScanPhase& scan) {
  loadSettings(s, argc > 0 ? argv[0] : "");  //  1-3  settings, TRQ.CFG, completion
  printBanner(s);                            //  4    banner
  if (!checkArguments(s, argc - 1))          //  5    mode line, argument test
    return kExitUsage;
  openActivityLog(s);               //  6    activity log
  allocateTables(s);                //  7    session tables
  readSessionInput(s, argc, argv);  //  8    SRIF file or command line
  takeSessionTime(s);               //  9    session time, log header
  writeLogHeader(s);
  checkTrashcan(s);    // 10   TRASHCAN look-up
  readMagicList(s);    // 11   magic list
  readRequestList(s);  // 12   request list, magic requests resolved
  // What killed runs left goes before this run makes local copies.
  removeDeadRunLeftovers(s);
  scan ? scan(s) : scanFileBase(s);  // 13   file base scan with descriptions
  loadDailyTotals(s);                // 14   daily totals, limits, outcome
  applyLimits(s);
  computeOutcome(s);
  const bool packetDue = preparePacketPath(s);  // 15   packet path, response list
  writeResponseList(s, packetDue);
  writeReport(s);  // 16   report packet and its copy
  // The response list is put in place when every file it names is whole,
  // and only then are the daily totals stored: a run killed before charges
  // nothing, and one killed after has its charge in its record, which a
  // later run completes.
  recordDailyCharge(s);
  publishResponseList(s);
  saveDailyTotals(s);
  closeRunRecord(s);
  updateDownloadLog(s);  // 17   download log
  writeLogSummary(s);    // 18   final log lines
  return kExitOk;        // 19   exit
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

std::string consoleText(Session& s, const std::string& cp437) {
  if (!s.env.consoleIsUtf8()) return cp437;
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

void printBanner(Session& s) {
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
  s.env.writeConsole(consoleText(s, banner));
}

int argumentsWanted(const Settings& settings) {
  return settings.srifMode ? 1 : (settings.sameFile ? 4 : 5);
}

bool checkArguments(Session& s, int argumentCount) {
  const Settings& cfg = s.settings;
  printConsole(s, "TRQ is operating in %s mode.\n\n", cfg.srifMode ? "SRIF" : "command line");
  if (argumentCount == argumentsWanted(cfg)) return true;
  const char* name = "TRQ2";
  printConsole(s, "Mode     Command line syntax\n");
  printConsole(s, "cmd      %s <infile> <outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n",
               name);
  printConsole(s, "cmd (SF) %s <in & outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n", name);
  printConsole(s, "SRIF     %s <full path and filename of SRIF-file>\n", name);
  printConsole(s, "\nSee TRQ.DOC for the correct setup with your mailer.\n");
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

void allocateTables(Session& s) {
  const Settings& cfg = s.settings;
  bool ok = allocateTable(s.requests, cfg.maxFreqs);
  ok = allocateTable(s.matches, cfg.maxMatches) && ok;
  ok = allocateTable(s.magics, cfg.maxMagics) && ok;
  if (!ok) fatalError(s, kExitNoMemory, "not enough memory; turn swapping on!");
}

void takeSessionTime(Session& s) {
  s.sessionTime = s.env.localTime(s.env.now());
}

}  // namespace trq
