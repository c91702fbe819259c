// The request list as readRequestList reads it, with magic names to resolve,
// then searched in a small file base: the tables never grow beyond their
// capacities, the list is deleted, and every match names a file that is
// there.
#include <string>

#include "FuzzSupport.h"
#include "SessionPhases.h"
#include "resolve/FileBase.h"
#include "resolve/Limits.h"
#include "resolve/MagicNames.h"
#include "resolve/RequestList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  struct Variant {
    int32_t freqs, matches;
    bool checkExtension, sendDupeName;
  };
  for (const Variant v : {Variant{16, 16, false, false}, Variant{3, 2, true, true}}) {
    fuzz::FuzzSession f(v.freqs, v.matches);
    f.s.settings.checkExtension = v.checkExtension;
    f.s.settings.sendDupeName = v.sendDupeName;
    if (v.sendDupeName) f.s.settings.copyLocalDir = "C:\\LOCAL\\";
    fuzz::putSmallFileBase(f);
    f.env.putFile("C:\\TRQ\\MAGIC.LST",
                  "NEWS C:\\MAGIC\\NEWS.*\r\nSECRET !Word C:\\MAGIC\\*.TXT\r\n"
                  "long_magic_name_of_20 C:/MAGIC/NEWS.TXT\r\n");
    f.s.settings.magicListPath = "C:\\TRQ\\MAGIC.LST";
    f.s.caller.requestListPath = "C:\\IN\\REQUEST.REQ";
    f.env.putFile(f.s.caller.requestListPath.view(), fuzz::bytesOf(data, size));
    readMagicList(f.s.env, f.s.settings, f.s.magics, f.s.observer);
    FUZZ_CHECK(trq::test::readRequestList(f.s).isOk());
    FUZZ_CHECK(!f.env.kind("C:\\IN\\REQUEST.REQ"));
    FUZZ_CHECK(f.s.requests.count() <= v.freqs && f.s.matches.count() <= v.matches);
    FUZZ_CHECK(trq::test::scanFileBase(f.s).isOk());
    FUZZ_CHECK(f.s.matches.count() <= v.matches);
    for (const RequestEntry& q : f.s.requests)
      FUZZ_CHECK(q.isMagic || (q.basePattern.size() <= 8 && q.extPattern.size() <= 3));
    fuzz::checkMatchesNameFiles(f);
    applyLimits(f.s.settings, f.s.caller, f.s.matches, f.s.totals, f.s.observer);
    f.s.outcome = computeOutcome(f.s.requests, f.s.matches);
  }
  return 0;
}
