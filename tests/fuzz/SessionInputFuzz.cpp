// The session input: the SRIF file as readSessionInput reads it, and the same
// bytes taken as the command line's arguments (one a line). The caller's
// names keep their capacity and their rules.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "session/SessionInput.h"

namespace {

void checkNames(const trq::Session& s) {
  FUZZ_CHECK(s.caller.name.view().find('_') == std::string_view::npos);
  FUZZ_CHECK(s.caller.name.view().substr(0, s.caller.firstName.size()) ==
             s.caller.firstName.view());
  FUZZ_CHECK(s.caller.callerClass == trq::CallerClass::Secure ||
             s.caller.callerClass == trq::CallerClass::Unsecure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  const std::string_view input = fuzz::bytesOf(data, size);
  {
    fuzz::FuzzSession f;
    f.s.settings.srifMode = true;
    f.env.putFile("C:\\OUT\\SESSION.SRF", input);
    const char* argv[] = {"C:\\TRQ\\trq2", "C:\\OUT\\SESSION.SRF"};
    FUZZ_CHECK(readSessionInput(f.s.env, f.s.settings, f.s.caller, 2, argv).isOk());
    checkNames(f.s);
  }
  // The command line: arguments cannot hold a NUL, so one ends its argument.
  std::vector<std::string> lines;
  size_t start = 0;
  while (lines.size() < 6 && start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv = {"C:\\TRQ\\trq2"};
  for (const std::string& line : lines) argv.push_back(line.c_str());
  for (bool sameFile : {false, true}) {
    fuzz::FuzzSession f;
    f.s.settings.sameFile = sameFile;
    FUZZ_CHECK(
        readSessionInput(f.s.env, f.s.settings, f.s.caller, int(argv.size()), argv.data()).isOk());
    checkNames(f.s);
  }
  return 0;
}
