// The phases and the run record's steps on a whole test session: each is
// given the parts of the session that the run gives it, as the run gives
// them (run/RunSequence.cpp), so that a test sets up one Session and calls
// a step by its name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/ActivityLog.h"
#include "output/DailyTotals.h"
#include "output/LocalCopies.h"
#include "output/ReportPacket.h"
#include "output/ResponseList.h"
#include "output/RunRecord.h"
#include "resolve/FileBase.h"
#include "resolve/RequestList.h"
#include "run/Session.h"
#include "session/Status.h"

namespace trq::test {

// The scan with the local copies that the session's policy asks for.
inline Status scanFileBase(Session& s, const ScanOptions& options = {}) {
  RecordKeeper keeper = recordKeeper(s);
  const std::unique_ptr<CopyFiles> copies = localCopyFiles(keeper, s.policy);
  return trq::scanFileBase(s.env, s.settings, s.caller, s.requests, s.matches, *copies, s.observer,
                           options);
}
inline Status readRequestList(Session& s) {
  return trq::readRequestList(s.env, s.settings, s.caller, s.magics, s.requests, s.matches,
                              s.observer);
}

inline void loadDailyTotals(Session& s) {
  RecordKeeper keeper = recordKeeper(s);
  trq::loadDailyTotals(keeper, s.settings, s.sessionTime, s.totals);
}
inline void recordDailyCharge(Session& s) {
  RecordKeeper keeper = recordKeeper(s);
  trq::recordDailyCharge(keeper, s.sessionTime, s.totals);
}
inline void saveDailyTotals(Session& s) {
  trq::saveDailyTotals(s.settings, s.caller, s.sessionTime, s.totals, s.runRecord);
}

inline std::string responseListText(Session& s, const std::string& packet) {
  return trq::responseListText(s.env, s.settings, s.matches, packet);
}
// The list names the packet when packetDue.
inline Status writeResponseList(Session& s, bool packetDue) {
  RecordKeeper keeper = recordKeeper(s);
  return trq::writeResponseList(keeper, s.settings, s.matches,
                                packetDue ? s.files.packetPath.str() : std::string(),
                                s.files.responseList);
}
inline Status publishResponseList(Session& s) {
  RecordKeeper keeper = recordKeeper(s);
  return trq::publishResponseList(keeper, s.settings, s.matches, s.files.packetPath.view(),
                                  s.files.responseList);
}
inline void writeReport(Session& s) {
  RecordKeeper keeper = recordKeeper(s);
  trq::writeReport(keeper, s.settings, s.outcome, reportText(s.programDir, reportFacts(s)),
                   s.files);
}

inline void appendLogBlock(Session& s) {
  trq::appendLogBlock(s.env, s.settings, s.programDir, s.caller, s.runRecord, s.activityLog);
}
// The summary's lines, then the block appended.
inline void writeLogSummary(Session& s) {
  addLogSummary(s.requests, s.matches, s.activityLog);
  appendLogBlock(s);
}

inline std::string temporaryPath(Session& s, std::string_view finalPath) {
  RecordKeeper keeper = recordKeeper(s);
  return trq::temporaryPath(keeper, finalPath);
}
inline void discardTemporary(Session& s, host::Publication& file) {
  trq::discardTemporary(s.env, s.runRecord, file);
}
inline std::optional<std::string> placeFile(Session& s, host::Publication& file,
                                            std::string_view finalPath) {
  return trq::placeFile(s.env, s.runRecord, file, finalPath);
}
inline void recordCharge(Session& s, const DailyCharge& charge) {
  RecordKeeper keeper = recordKeeper(s);
  trq::recordCharge(keeper, charge);
}
inline void recordListPublished(Session& s, std::string_view temporary) {
  trq::recordListPublished(s.env, s.runRecord, temporary);
}
inline void listPublished(Session& s) {
  trq::listPublished(s.runRecord);
}
inline void recordCharged(Session& s) {
  trq::recordCharged(s.runRecord);
}
inline void closeRunRecord(Session& s) {
  trq::closeRunRecord(s.env, s.runRecord);
}
inline void abandonRunFiles(Session& s) {
  trq::abandonRunFiles(s.env, s.runRecord);
}
inline void removeDeadRunLeftovers(Session& s) {
  RecordKeeper keeper = recordKeeper(s);
  trq::removeDeadRunLeftovers(keeper);
}

}  // namespace trq::test
