// The TRASHCAN list as checkTrashcan reads it, for callers at the ends of
// the address range and with names of every length: a listed caller becomes
// Listed and its log gets the line, nobody else changes.
#include <string>

#include "FuzzSupport.h"
#include "resolve/Limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  struct Caller {
    NetAddress address;
    std::string name;
    CallerClass callerClass;
  };
  const Caller callers[] = {
      {{2, 5020, 2, 0}, "Bob Q Caller", CallerClass::Secure},
      {{0, 0, 0, 0}, "", CallerClass::Unsecure},
      {{65535, 65535, 65535, 65535}, std::string(39, 'N'), CallerClass::Unsecure},
  };
  for (const Caller& c : callers) {
    fuzz::FuzzSession f;
    f.s.caller.address = c.address;
    f.s.caller.name = c.name;
    f.s.caller.callerClass = c.callerClass;
    f.s.settings.trashcanPath = "C:\\TRQ\\TRASHCAN.LST";
    f.env.putFile("C:\\TRQ\\TRASHCAN.LST", fuzz::bytesOf(data, size));
    f.s.activityLog.open = true;  // the run's block collects the line
    checkTrashcan(f.s.env, f.s.settings, f.s.caller, f.s.activityLog);
    const std::string log = f.s.activityLog.lines;
    if (f.s.caller.listed) {
      FUZZ_CHECK(f.s.caller.callerClass == CallerClass::Listed);
      FUZZ_CHECK(log == "System found in C:\\TRQ\\TRASHCAN.LST\n");
    } else {
      FUZZ_CHECK(f.s.caller.callerClass == c.callerClass && log.empty());
    }
  }
  return 0;
}
