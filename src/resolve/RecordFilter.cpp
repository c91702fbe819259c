#include "resolve/RecordFilter.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The C library's answers come with inline functions in C that g++ takes and
// clang++ does not.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define TRQ_LIBRARY_CPU_FEATURES 1
#endif
#define TRQ_WIDE_FILTER 1
#endif

namespace trq {

namespace {

size_t plainFilter(const unsigned char* block, size_t from, size_t records, size_t recordSize,
                   const uint16_t* beginnings, size_t count, uint32_t* out) {
  size_t n = 0;
  for (size_t k = from; k < records; ++k) {
    uint16_t pair;
    std::memcpy(&pair, block + k * recordSize, 2);
    bool hit = false;
    for (size_t b = 0; b < count; ++b) hit |= pair == beginnings[b];
    if (hit) out[n++] = uint32_t(k);
  }
  return n;
}

#ifdef TRQ_WIDE_FILTER
constexpr size_t kWideRecordSize = 15;  // the index record, for which the byte picks are made
constexpr size_t kGroup = 16;           // records taken at a time
// A group spans 240 bytes; four loads of 64 bytes read 256, so a group is
// taken this way only while 16 more bytes follow it within the block.
constexpr size_t kGroupReach = 18;

// Sixteen records at a time: their first two bytes picked out of four
// 64-byte loads into sixteen 16-bit lanes, compared with each pair at once.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t wideFilter(
    const unsigned char* block, size_t records, const uint16_t* beginnings, size_t count,
    uint32_t* out, size_t& done) {
  // Lane k takes bytes 15k and 15k + 1 of the group: from the first two
  // loads for k < 9 (bytes below 128), from the last two for the others.
  alignas(64) uint8_t picks[64] = {};
  for (size_t k = 0; k < kGroup; ++k) {
    picks[2 * k] = uint8_t((kWideRecordSize * k) % 128);
    picks[2 * k + 1] = uint8_t((kWideRecordSize * k + 1) % 128);
  }
  const __m512i pick = _mm512_load_si512(picks);
  const __mmask64 fromLast = 0xFFFC0000ull;  // the bytes of lanes 9 to 15
  __m512i wanted[kFewBeginnings];
  for (size_t b = 0; b < count; ++b) wanted[b] = _mm512_set1_epi16(short(beginnings[b]));
  size_t n = 0;
  size_t k = 0;
  for (; k + kGroupReach <= records; k += kGroup) {
    const unsigned char* p = block + k * kWideRecordSize;
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    const __m512i c = _mm512_loadu_si512(p + 128), d = _mm512_loadu_si512(p + 192);
    const __m512i pairs = _mm512_mask_blend_epi8(fromLast, _mm512_permutex2var_epi8(a, pick, b),
                                                 _mm512_permutex2var_epi8(c, pick, d));
    __mmask32 hit = 0;  // lanes 16 to 31 hold nothing of the group
    for (size_t w = 0; w < count; ++w) hit |= _mm512_cmpeq_epi16_mask(pairs, wanted[w]);
    hit &= 0xFFFFu;
    for (; hit != 0; hit &= hit - 1) out[n++] = uint32_t(k + size_t(__builtin_ctz(hit)));
  }
  done = k;
  return n;
}

// What the C library found out about the processor at start-up, where it
// says so: asking the processor again costs a trap to the hypervisor in a
// virtual machine.
bool wideAvailable() {
#ifdef TRQ_LIBRARY_CPU_FEATURES
  static const bool available = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
                                CPU_FEATURE_ACTIVE(AVX512_VBMI);
#else
  static const bool available = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
#endif
  return available;
}
#endif

}  // namespace

size_t recordsBeginningWith(const unsigned char* block, size_t records, size_t recordSize,
                            const uint16_t* beginnings, size_t count, uint32_t* out, bool wide) {
  size_t n = 0;
  size_t from = 0;
#ifdef TRQ_WIDE_FILTER
  if (wide && recordSize == kWideRecordSize && count > 0 && count <= kFewBeginnings &&
      wideAvailable())
    n = wideFilter(block, records, beginnings, count, out, from);
#else
  (void)wide;
#endif
  return n + plainFilter(block, from, records, recordSize, beginnings, count, out + n);
}

}  // namespace trq
