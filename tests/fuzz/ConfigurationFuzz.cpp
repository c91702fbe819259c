// TRQ.CFG as loadSettings reads it: whatever the file holds, the settings
// keep their capacities and their forms.
#include "FuzzSupport.h"
#include "session/Configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  fuzz::FuzzSession f;
  f.env.putFile("C:\\TRQ\\TRQ.CFG", fuzz::bytesOf(data, size));
  f.env.variables["TESSARAN"] = "D:\\BBS";
  loadSettings(f.s.env, "C:\\TRQ\\trq2", f.s.settings, f.s.programDir);

  const Settings& c = f.s.settings;
  FUZZ_CHECK(c.maxFreqs >= 1 && c.maxMatches >= 1 && c.maxMagics >= 1);
  FUZZ_CHECK(!c.bbsDir.empty() && isPathSeparator(c.bbsDir.back()));
  FUZZ_CHECK(c.copyLocalDir.empty() || isPathSeparator(c.copyLocalDir.back()));
  FUZZ_CHECK(c.ccPacketDir.empty() || isPathSeparator(c.ccPacketDir.back()));
  for (size_t k = 0; k < 2; ++k)
    FUZZ_CHECK(c.maxFiles[k] != -1 && c.maxKB[k] != -1 && c.maxLevel[k] != -1);
  FUZZ_CHECK(c.maxFiles[2] == -1 && c.maxKB[2] == -1 && c.maxLevel[2] == c.maxLevel[0]);
  // Texts stop at a NUL, as C strings of the line would.
  for (std::string_view text : {c.sysopName.view(), c.magicListPath.view(), c.bbsDir.view(),
                                c.logFilePath.view(), c.trashcanPath.view()})
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);
  // The file is only read.
  FUZZ_CHECK(f.env.file("C:\\TRQ\\TRQ.CFG") == std::string(fuzz::bytesOf(data, size)));
  return 0;
}
