/*
 * Decides which matches go over the caller's limits and sums up the result in flags. The list
 * check can change the caller's class, which picks the row of limits, so it has to come before the
 * limits are applied. These walk the matches in table order with running totals, so what an
 * earlier match used up counts against later ones. The flags are derived from the marks left on
 * the matches.
 */
#include "resolve/Limits.h"

#include <cstdint>
#include <string>

#include "resolve/ResolveObserver.h"
#include "session/LineReader.h"
#include "session/LogBlock.h"

namespace trq {

bool trashcanLineLists(std::string_view line, const NetAddress& address, std::string_view name) {
  // An empty line takes the name branch too, and so lists only a caller with an empty name.
  if (line.empty() || !isDigit(line[0])) return equalsIgnoreCase(line, name);
  NetAddress listed;
  parseAddress(line, listed);
  return listed == address;
}

void checkTrashcan(host::Env& env, const Settings& settings, Caller& caller,
                   ActivityLogBlock& log) {
  if (settings.trashcanPath.empty()) return;
  const std::string path = settings.trashcanPath.str();
  std::unique_ptr<host::File> file =
      env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) return;
  bool found = false;
  {
    TextReader reader(*file);
    std::string line;
    while (!found && readLine(reader, line))
      found = trashcanLineLists(line, caller.address, caller.name.view());
  }
  // The reader refers to the file, so its scope ends before the file is closed.
  file.reset();
  if (!found) return;
  caller.listed = true;
  if (log) writeLogLine(log, formatText("System found in %s\n", path.c_str()));
  caller.callerClass = CallerClass::Listed;
}

void applyLimits(const Settings& settings, const Caller& caller, MatchTable& matches,
                 Totals& totals, ResolveObserver* observer) {
  totals.sendCount = 0;
  totals.sendBytes = 0;
  totals.freeCount = 0;
  totals.freeBytes = 0;
  // A limit of 0 means that this class has none.
  const int32_t maxFiles = settings.maxFiles[size_t(caller.callerClass)];
  const int32_t maxKB = settings.maxKB[size_t(caller.callerClass)];
  // Byte totals are kept in 32 bits and wrap as such.
  uint32_t sendBytes = 0;
  uint32_t freeBytes = 0;
  for (MatchEntry& m : matches) {
    // The numbers that the limits are tested on, and that the observer is told.
    LimitStep step{
        .matchIndex = int32_t(&m - &matches[0]),
        .filesBefore = int64_t(totals.todayFiles) + (int64_t(totals.sendCount) - totals.freeCount),
        .maxFiles = maxFiles,
        .kilobytesWith = ((sendBytes - freeBytes) + static_cast<uint32_t>(totals.todayBytes) +
                          static_cast<uint32_t>(m.size)) >>
                         10,
        .maxKB = maxKB};
    if (!m.isFree) {
      if (totals.daily.unavailable) {
        // The totals of today are unknown: a file that counts may be over.
        m.overLimit = true;
        step.verdict = LimitStep::Verdict::OverFiles;
        if (observer) observer->limitDecided(step);
        continue;
      }
      if (maxFiles != 0) {
        // filesBefore leaves out the match at hand, hence >=: with maxFiles 10, 8 files today and
        // 2 counted here, this match is over.
        if (step.filesBefore >= maxFiles) {
          m.overLimit = true;
          step.verdict = LimitStep::Verdict::OverFiles;
          if (observer) observer->limitDecided(step);
          continue;
        }
      }
      if (maxKB != 0) {
        // The shift by 10 rounds down: with maxKB 100, a total of 103,423 bytes gives 100 and
        // passes, 103,424 gives 101 and is over. A match refused here adds nothing to the totals,
        // so a smaller one after it may still fit.
        if (step.kilobytesWith > static_cast<uint32_t>(maxKB)) {
          m.overLimit = true;
          step.verdict = LimitStep::Verdict::OverKilobytes;
          if (observer) observer->limitDecided(step);
          continue;
        }
      }
    }
    step.verdict = m.isFree ? LimitStep::Verdict::Free : LimitStep::Verdict::Sent;
    if (observer) observer->limitDecided(step);
    m.overLimit = false;
    // Free matches enter both the send and the free totals; the tests above subtract the free ones
    // again.
    if (m.isFree) {
      freeBytes += static_cast<uint32_t>(m.size);
      ++totals.freeCount;
    }
    sendBytes += static_cast<uint32_t>(m.size);
    ++totals.sendCount;
  }
  totals.sendBytes = static_cast<int32_t>(sendBytes);
  totals.freeBytes = static_cast<int32_t>(freeBytes);
}

Outcome computeOutcome(const RequestTable& requests, const MatchTable& matches) {
  Outcome o;
  for (const RequestEntry& r : requests)
    if (!r.found) o.anyNotFound = true;
  for (const MatchEntry& m : matches) {
    // The limit is tested first: a match that is over it and has a bad password sets only
    // anyOverLimit.
    if (m.overLimit)
      o.anyOverLimit = true;
    else if (m.badPassword)
      o.anyBadPassword = true;
    else
      o.anySent = true;
  }
  o.allGood = !o.anyNotFound && !o.anyOverLimit && !o.anyBadPassword;
  return o;
}

}  // namespace trq
