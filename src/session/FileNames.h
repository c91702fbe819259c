// The names of the files that the program finds in a directory of its own
// (programDir, the run directory, bbsDir) rather than by a path of the
// configuration.
#pragma once

#include <string_view>

namespace trq::fileNames {

// In programDir.
inline constexpr std::string_view kConfig = "TRQ.CFG";
inline constexpr std::string_view kTemplate = "TRQ.TPL";
inline constexpr std::string_view kDailyTotals = "TRQTODAY.DAT";

// In the run directory (output/RunDirectory.h): the lock files of the
// shared files.
inline constexpr std::string_view kDailyTotalsLock = "TRQTODAY.LCK";
inline constexpr std::string_view kActivityLogLock = "TRQLOG.LCK";
inline constexpr std::string_view kDownloadLogLock = "DOWNLOAD.LCK";

// In bbsDir.
inline constexpr std::string_view kIndex = "FILESIDX.TS";
inline constexpr std::string_view kAreas = "FILECFG.TES";
inline constexpr std::string_view kDownloadLog = "DOWNLOAD.LOG";

}  // namespace trq::fileNames
