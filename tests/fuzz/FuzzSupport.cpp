// What the fuzz harnesses share (see FuzzSupport.h).
#include "FuzzSupport.h"

#include "resolve/FileBaseFormat.h"

namespace trq::fuzz {

void checkFailed(const char* what, const char* file, int line) {
  // stderr is unbuffered, so the message is out before abort, which need not flush streams.
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

FuzzSession::FuzzSession(int32_t freqs, int32_t matches, int32_t magics) {
  env.clock = 1000000000;
  // The counts are cast to size_t, so a negative one would ask for a huge table. The settings
  // below repeat the same numbers, keeping limits and real capacities equal.
  s.requests.allocate(size_t(freqs));
  s.matches.allocate(size_t(matches));
  s.magics.allocate(size_t(magics));
  s.settings.maxFreqs = freqs;
  s.settings.maxMatches = matches;
  s.settings.maxMagics = magics;
  // The third slot stays -1, and the third level equals the first, as ConfigurationFuzz demands of
  // loaded settings.
  s.settings.maxFiles = {0, 0, -1};
  s.settings.maxKB = {0, 0, -1};
  s.settings.maxLevel = {32767, 32767, 32767};
  s.settings.bbsDir = "C:\\TS\\";
  s.programDir = "C:\\TRQ\\";
  env.put("C:\\TRQ", test::MemoryEnv::Kind::Directory);
  env.put("C:\\TS", test::MemoryEnv::Kind::Directory);
  // Taken from the clock set above, so it must follow that line; a harness that changes env.clock
  // later has to renew it.
  s.sessionTime = env.localTime(env.clock);
}

void putSmallFileBase(FuzzSession& f) {
  test::MemoryEnv& env = f.env;
  const uint32_t t = 1000000000;
  auto fill = [](size_t n, char c) { return std::string(n, c); };
  // File times lie at, just before and just after the session clock.
  env.putFile("C:\\FILES\\A1\\FILE.ZIP", fill(100, '1'), t);
  env.putFile("C:\\FILES\\A1\\UTILS.ARJ", fill(3000, 'u'), t - 10);
  env.putFile("C:\\FILES\\A1\\README", fill(10, 'r'), t + 10);
  env.putFile("C:\\FILES\\A1\\FILES.BBS",
              "FILE.ZIP [03] 100 01-01-97 The first file\r\n"
              "  | and its second line\r\n"
              "UTILS.ARJ 12/31/1999 Tools\r\n"
              "README\r\n"
              "readme Read me first\r\n");
  env.putFile("C:\\FILES\\A2\\FILE.ZIP", fill(200, '2'), t);
  env.putFile("C:\\FILES\\A2\\UTILS.ZIP", fill(1, 'z'), t);
  env.putFile("C:\\FILES\\A2.BBS", "FILE.ZIP Second area's\r\n+more\r\n");
  env.putFile("C:\\FILES\\A3\\Weekly.A45", fill(45, 'w'), t);
  env.putFile("C:\\FILES\\A3\\FILE.ZIP", fill(100, '3'), t);
  env.putFile("C:\\MAGIC\\NEWS.TXT", fill(70, 'n'), t);
  env.putFile("C:\\MAGIC\\NEWS.ZIP", fill(71, 'N'), t + 1);
  env.putFile("C:\\MAGIC\\SECRET.TXT", fill(7, 's'), t);
  env.put("C:\\LOCAL", test::MemoryEnv::Kind::Directory);

  // The second field counts areas from 1, so 1 means areas[0] below. FILE.ZIP stands in all three
  // areas, which gives one name several candidates.
  const IndexRecord index[] = {
      {"FILE.ZIP", 1},   {"FILE.ZIP", 2},      {"UTILS.ARJ", 1}, {"UTILS.ZIP", 2}, {"README", 1},
      {"WEEKLY.A45", 3}, {"NOTONDISK.ZIP", 1}, {"FILE.ZIP", 3},  {"NEWS.TXT", 1},
  };
  // Sized in full first, because the encoder writes through a raw pointer into the string: record
  // 2 starts at 2 * kIndexRecordSize.
  std::string indexBytes(sizeof index / sizeof index[0] * kIndexRecordSize, '\0');
  for (size_t i = 0; i < sizeof index / sizeof index[0]; ++i)
    encodeIndexRecord(index[i],
                      reinterpret_cast<unsigned char*>(&indexBytes[i * kIndexRecordSize]));
  env.putFile("C:\\TS\\FILESIDX.TS", indexBytes);

  AreaRecord areas[3];
  areas[0].filePath = "C:\\FILES\\A1";
  areas[0].listingPath = "C:\\FILES\\A1\\FILES.BBS";
  areas[1].filePath = "C:\\FILES\\A2\\";
  areas[1].listingPath = "C:\\FILES\\A2.BBS";
  areas[1].areaFlags = kAreaFlagCopyLocal;
  areas[1].freeArea = 1;
  areas[2].filePath = "c:/files/a3";
  areas[2].listingPath = "C:\\FILES\\MISSING.BBS";
  areas[2].level = 20;
  std::string areaBytes(3 * kAreaRecordSize, '\0');
  for (size_t i = 0; i < 3; ++i)
    encodeAreaRecord(areas[i], reinterpret_cast<unsigned char*>(&areaBytes[i * kAreaRecordSize]));
  env.putFile("C:\\TS\\FILECFG.TES", areaBytes);
}

void checkMatchesNameFiles(FuzzSession& f) {
  const auto requestList = f.env.hostPath(f.s.caller.requestListPath.view());
  for (const MatchEntry& m : f.s.matches) {
    // Joined without a separator, so a match's dir must already end in one.
    const std::string path = m.dir.str() + m.fileName.str();
    // A magic name may stand for the request list itself, which is gone
    // once it has been read.
    if (!f.s.caller.requestListPath.empty() && f.env.hostPath(path) == requestList) continue;
    const std::optional<std::string> bytes = f.env.file(path);
    // Must come before the dereference below, since a missing file yields an empty optional.
    FUZZ_CHECK(bytes);
    FUZZ_CHECK(int64_t(bytes->size()) == m.size);
  }
}

// A single leftover byte is dropped, not returned. Bytes 34 12 (hex) give 0x1234; the uint8_t
// casts keep bytes from 0x80 up from sign-extending.
uint16_t takeLE16(std::string_view& input) {
  if (input.size() < 2) {
    input = {};
    return 0;
  }
  const uint16_t value = uint16_t(uint8_t(input[0]) | (uint8_t(input[1]) << 8));
  input.remove_prefix(2);
  return value;
}

std::string_view take(std::string_view& input, size_t n) {
  std::string_view part = input.substr(0, n);
  // Removes what substr really delivered, not n: with 3 bytes left and n = 5 it takes 3, where
  // remove_prefix(5) would be undefined. The result still points into the caller's data.
  input.remove_prefix(part.size());
  return part;
}

}  // namespace trq::fuzz
