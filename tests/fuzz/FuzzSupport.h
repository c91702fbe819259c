// What the fuzz harnesses share: a session over the memory file system, the
// guard that turns a fatal error into a normal end of the input, and the
// checks that stop a harness the way a sanitizer would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "MemoryEnv.h"
#include "run/Session.h"

// Every harness defines this; libFuzzer or the replay of the seeds calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace trq::fuzz {

// Stops the harness with a message when a check fails: libFuzzer keeps the
// input as a crash, the replay of the seeds fails.
[[noreturn]] void checkFailed(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::trq::fuzz::checkFailed(#condition, __FILE__, __LINE__))

// The input as bytes of a text.
inline std::string_view bytesOf(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A session as the run has it after its tables are allocated, over a memory
// file system: the program lives in C:\TRQ\, the BBS in C:\TS\, the limits
// are completed as TRQ.CFG without limit keys leaves them, the clock stands
// at 1000000000 (9 September 2001, 01:46:40 UTC).
struct FuzzSession {
  explicit FuzzSession(int32_t freqs = 16, int32_t matches = 16, int32_t magics = 16);
  test::MemoryEnv env;
  Session s{env};
};

// A small file base over the session: FILESIDX.TS and FILECFG.TES in
// C:\TS\ with three areas: C:\FILES\A1 with its listing; "C:\FILES\A2\",
// free and copied to a local directory; c:/files/a3, of level 20, whose
// listing is missing. Then the files on disk (one index entry has none), the
// magic files C:\MAGIC\NEWS.TXT, NEWS.ZIP and SECRET.TXT, and the empty
// local directory C:\LOCAL. A harness may replace any of these files.
void putSmallFileBase(FuzzSession& f);
// Every match names a file that is there, whole: its size is the match's
// (but for the request list, which a magic name may name).
void checkMatchesNameFiles(FuzzSession& f);

// Reads two bytes, little-endian, from the front of the input and removes
// them; 0 when fewer are left.
uint16_t takeLE16(std::string_view& input);
// Takes up to n bytes from the front of the input.
std::string_view take(std::string_view& input, size_t n);

}  // namespace trq::fuzz
