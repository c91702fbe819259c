// FILESIDX.TS and FILECFG.TES as scanFileBase reads them, over the area
// directories and listings of a small file base, with requests of every kind
// and a magic match waiting for its area. The input is one byte of settings,
// the length of the index (two bytes, little-endian), the index, and the
// area configuration. The match table keeps its capacity, every match names
// a whole file that is there, and the scan writes nothing but local copies.
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "SessionPhases.h"
#include "resolve/FileBase.h"
#include "resolve/RequestList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  std::string_view input = fuzz::bytesOf(data, size);
  const uint8_t flags = uint8_t(fuzz::take(input, 1).empty() ? 0 : data[0]);
  const std::string_view index = fuzz::take(input, fuzz::takeLE16(input));
  const std::string_view areas = input;

  fuzz::FuzzSession f(16, (flags & 0x10) ? 2 : 16);
  Session& s = f.s;
  fuzz::putSmallFileBase(f);
  f.env.putFile("C:\\TS\\FILESIDX.TS", index);
  f.env.putFile("C:\\TS\\FILECFG.TES", areas);
  s.settings.sendDupeName = flags & 0x01;
  s.settings.checkExtension = flags & 0x02;
  s.settings.freeFiles = flags & 0x04;
  if (flags & 0x08) s.settings.copyLocalDir = "C:\\LOCAL\\";
  if (flags & 0x20) s.settings.maxLevel = {10, 10, 10};
  for (const char* name : {"*.*", "FILE.ZIP", "README", "WEEKLY.A45", "A*", "", "NOSUCH.ZIP"}) {
    RequestEntry* q = s.requests.add();
    q->name = name;
    q->updateAfter = (flags & 0x40) ? 999999999u : 0u;
    buildPatterns(*q, name, s.settings.checkExtension);
  }
  MatchEntry* magic = s.matches.add();
  magic->dir = "C:\\FILES\\A1\\";
  magic->fileName = "FILE.ZIP";
  magic->size = 100;

  std::set<std::string> before;
  for (const std::string& path : f.env.filePaths()) before.insert(path);
  FUZZ_CHECK(trq::test::scanFileBase(s).isOk());

  FUZZ_CHECK(s.matches.count() <= int32_t(s.matches.capacity()));
  fuzz::checkMatchesNameFiles(f);
  for (const MatchEntry& m : s.matches) {
    FUZZ_CHECK(!m.description || (!m.description->empty() && m.description->size() <= 2047));
    FUZZ_CHECK(!m.localCopy || m.dir.view() == "C:\\LOCAL\\");
  }
  // New files: local copies, and the run's record of them beside the program.
  for (const std::string& path : f.env.filePaths())
    FUZZ_CHECK(before.count(path) || path.rfind("C:\\LOCAL\\", 0) == 0 ||
               (path.rfind("C:\\TRQ\\TRQ", 0) == 0 && path.size() > 4 &&
                path.compare(path.size() - 4, 4, ".RUN") == 0));
  return 0;
}
