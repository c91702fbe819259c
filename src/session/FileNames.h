// The names of the files that the program finds in a directory of its own
// (programDir, bbsDir) rather than by a path of the configuration.
#pragma once

#include <string_view>

namespace trq::fileNames {

// In programDir.
inline constexpr std::string_view kConfig = "TRQ.CFG";
inline constexpr std::string_view kTemplate = "TRQ.TPL";
inline constexpr std::string_view kDailyTotals = "TRQTODAY.DAT";

// In bbsDir.
inline constexpr std::string_view kIndex = "FILESIDX.TS";
inline constexpr std::string_view kAreas = "FILECFG.TES";
inline constexpr std::string_view kDownloadLog = "DOWNLOAD.LOG";

}  // namespace trq::fileNames
