// Little-endian numbers in the bytes of the binary files (the file base, the
// daily totals, the report packet), independent of the host's own order.
#pragma once

#include <cstdint>

namespace trq {

inline uint16_t readLE16(const unsigned char* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t readLE32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void writeLE16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xff);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void writeLE32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

}  // namespace trq
