// FILESIDX.TS and FILECFG.TES as a test reads them back: decoded with the
// record layout that trq2 reads.
#pragma once

#include <string>
#include <vector>

#include "resolve/FileBaseFormat.h"

namespace trq::test {

// The records of the file (a test failure when a part of a record is left
// over); `raw`, when given, receives the bytes.
std::vector<IndexRecord> readIndex(const std::string& hostPath, std::string* raw = nullptr);
std::vector<AreaRecord> readAreas(const std::string& hostPath, std::string* raw = nullptr);

}  // namespace trq::test
