// The two binary files of the BBS file base, read and written field by field,
// little-endian, never through the compiler's struct layout.
//
// FILESIDX.TS: records of 15 bytes, no header: the file's name (at most 12
// characters, NUL-ended, 13 bytes) and its area number (unsigned 16-bit,
// counted from 1).
//
// FILECFG.TES: records of 266 bytes, no header; area n is the record at
// (n - 1) * 266. Read: the listing path (80 bytes at 80), the file path (80
// bytes at 160), the level (unsigned 16-bit at 240), the area flags (byte at
// 246; bit 0: copy to the local directory before sending) and the free flag
// (byte at 252).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/ByteOrder.h"

namespace trq {

constexpr size_t kIndexRecordSize = 15;
constexpr size_t kIndexNameField = 13;
constexpr size_t kAreaRecordSize = 266;
constexpr size_t kAreaTextField = 80;
constexpr size_t kAreaListingOffset = 80;
constexpr size_t kAreaFilePathOffset = 160;
constexpr size_t kAreaLevelOffset = 240;
constexpr size_t kAreaFlagsOffset = 246;
constexpr size_t kAreaFreeOffset = 252;
constexpr unsigned kAreaFlagCopyLocal = 1;

struct IndexRecord {
  std::string fileName;  // up to the first NUL of its 13 bytes
  uint16_t area = 0;
};

struct AreaRecord {
  std::string listingPath;
  std::string filePath;
  uint16_t level = 0;
  uint8_t areaFlags = 0;
  uint8_t freeArea = 0;
};

// Text of a fixed field up to its first NUL (the whole field when it has none).
inline std::string fieldText(const unsigned char* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}
// Stores text in a fixed field, cut to size - 1 characters and NUL-filled.
inline void putFieldText(unsigned char* p, size_t size, std::string_view text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  for (size_t i = 0; i < size; ++i) p[i] = i < n ? static_cast<unsigned char>(text[i]) : 0;
}

inline IndexRecord decodeIndexRecord(const unsigned char* p) {
  IndexRecord r;
  r.fileName = fieldText(p, kIndexNameField);
  r.area = readLE16(p + kIndexNameField);
  return r;
}
inline void encodeIndexRecord(const IndexRecord& r, unsigned char* p) {
  putFieldText(p, kIndexNameField, r.fileName);
  writeLE16(p + kIndexNameField, r.area);
}

inline AreaRecord decodeAreaRecord(const unsigned char* p) {
  AreaRecord a;
  a.listingPath = fieldText(p + kAreaListingOffset, kAreaTextField);
  a.filePath = fieldText(p + kAreaFilePathOffset, kAreaTextField);
  a.level = readLE16(p + kAreaLevelOffset);
  a.areaFlags = p[kAreaFlagsOffset];
  a.freeArea = p[kAreaFreeOffset];
  return a;
}
// Fills all 266 bytes; the bytes the processor does not read are zero.
inline void encodeAreaRecord(const AreaRecord& a, unsigned char* p) {
  for (size_t i = 0; i < kAreaRecordSize; ++i) p[i] = 0;
  putFieldText(p + kAreaListingOffset, kAreaTextField, a.listingPath);
  putFieldText(p + kAreaFilePathOffset, kAreaTextField, a.filePath);
  writeLE16(p + kAreaLevelOffset, a.level);
  p[kAreaFlagsOffset] = a.areaFlags;
  p[kAreaFreeOffset] = a.freeArea;
}

}  // namespace trq
