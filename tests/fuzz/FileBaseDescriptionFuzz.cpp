// The description that trq2-filebase reads: a faulty line is refused with a
// message naming it, and a description that is read gives records of their
// sizes; a small one is also written, through the memory file system, and
// its index and area configuration are exactly those records.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "filebase/Description.h"
#include "filebase/Writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  std::istringstream in{std::string(fuzz::bytesOf(data, size))};
  std::ostringstream errors;
  filebase::Description d("fuzz.txt", errors);
  if (!d.read(in)) {
    FUZZ_CHECK(errors.str().rfind("fuzz.txt:", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(errors.str().empty());
  const std::string index = filebase::indexBytes(d);
  const std::string areas = filebase::areaBytes(d);
  FUZZ_CHECK(index.size() == d.index.size() * kIndexRecordSize);
  FUZZ_CHECK(areas.size() == size_t(filebase::areaRecordCount(d)) * kAreaRecordSize);
  for (const filebase::Listing& l : d.listings) (void)filebase::listingText(l);

  // The writer sets file times on the host itself, so only descriptions
  // without times and with small files are written here.
  int64_t bytes = 0;
  for (const filebase::DiskFile& file : d.files) {
    if (file.time) return 0;
    bytes += file.size < 0 ? int64_t(file.pattern.size()) : file.size;
  }
  if (bytes > (1 << 20)) return 0;
  test::MemoryEnv env;
  const std::string bbsDir = filebase::bbsDirectory(d, env);
  if (!filebase::Writer(env, errors).write(d, bbsDir)) return 0;
  FUZZ_CHECK(env.file(filebase::joinPath(bbsDir, "FILESIDX.TS")) == index);
  FUZZ_CHECK(env.file(filebase::joinPath(bbsDir, "FILECFG.TES")) == areas);
  return 0;
}
