// An area listing as fileListing reads it, for names of every length and
// for the smallest and the usual buffer: the description always fits the
// buffer, holds no NUL, and its length is the result.
#include <string>

#include "FuzzSupport.h"
#include "resolve/FileListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  fuzz::FuzzSession f;
  f.env.putFile("C:\\FILES\\FILES.BBS", fuzz::bytesOf(data, size));
  for (const char* name : {"FILE.ZIP", "A", "LONGNAME.TXT", ""}) {
    for (const size_t bufferSize : {size_t(2048), size_t(120)}) {
      std::string buffer = "unchanged";
      int length = 0;
      length = fileListing(f.s.env, "C:\\FILES\\FILES.BBS", name, buffer, bufferSize);
      FUZZ_CHECK(length >= 0 && size_t(length) <= bufferSize - 1);
      if (length > 0) {
        FUZZ_CHECK(buffer.size() == size_t(length));
        FUZZ_CHECK(buffer.find('\0') == std::string::npos);
      }
    }
  }
  FUZZ_CHECK(f.env.console.empty());
  return 0;
}
