// The magic list as readMagicList reads it; then every name read is
// requested (with and without its password, and as an update request) and
// the file base searched: the table keeps its capacity and every match names
// a file that is there.
#include <string>

#include "FuzzSupport.h"
#include "SessionPhases.h"
#include "resolve/FileBase.h"
#include "resolve/MagicNames.h"
#include "resolve/RequestList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  for (const int32_t magics : {16, 2}) {
    fuzz::FuzzSession f(16, 16, magics);
    fuzz::putSmallFileBase(f);
    f.s.settings.magicListPath = "C:\\TRQ\\MAGIC.LST";
    f.env.putFile("C:\\TRQ\\MAGIC.LST", fuzz::bytesOf(data, size));
    readMagicList(f.s.env, f.s.settings, f.s.magics, f.s.observer);
    FUZZ_CHECK(f.s.magics.count() <= magics);

    std::string requests;
    for (const MagicEntry& m : f.s.magics) {
      FUZZ_CHECK(m.name.view().find(' ') == std::string_view::npos);
      requests += m.name.str() + "\r\n";
      requests += m.name.str() + " !" + m.password.str() + "\r\n";
      requests += m.name.str() + " +1000000000\r\n";
    }
    f.s.caller.requestListPath = "C:\\IN\\REQUEST.REQ";
    f.env.putFile(f.s.caller.requestListPath.view(), requests);
    FUZZ_CHECK(trq::test::readRequestList(f.s).isOk());
    FUZZ_CHECK(trq::test::scanFileBase(f.s).isOk());
    fuzz::checkMatchesNameFiles(f);
  }
  return 0;
}
