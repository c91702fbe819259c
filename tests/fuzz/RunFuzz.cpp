// A whole run, every phase in its order, over the small file base of
// FuzzSupport.cpp, with any of its files given by the input. The input is a
// sequence of parts, each a line "@@@ NAME" and the bytes up to the next
// such line: CFG (TRQ.CFG), SRIF (C:\IN\S.SRF, the one argument unless ARGS
// is given), REQ (C:\IN\S.REQ), MAGIC, TRASH, TPL, INDEX (FILESIDX.TS),
// AREAS (FILECFG.TES), DAILY (TRQTODAY.DAT), LISTING (the listing of area
// 1), ARGS (the arguments, one a line), TEMP and TESSARAN (the variables).
// Every run ends with one of its exit codes.
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "run/RunSequence.h"
#include "session/Configuration.h"

namespace {

std::map<std::string, std::string> partsOf(std::string_view input) {
  std::map<std::string, std::string> parts;
  const std::string_view mark = "@@@ ";
  size_t at = input.rfind(mark, 0) == 0 ? 0 : input.find("\n@@@ ");
  if (at != 0 && at != std::string_view::npos) ++at;
  while (at != std::string_view::npos) {
    const size_t nameEnd = input.find('\n', at);
    if (nameEnd == std::string_view::npos) break;
    const std::string name(input.substr(at + mark.size(), nameEnd - at - mark.size()));
    size_t next = input.find("\n@@@ ", nameEnd);
    const size_t end = next == std::string_view::npos ? input.size() : next + 1;
    parts[name] = std::string(input.substr(nameEnd + 1, end - nameEnd - 1));
    at = next == std::string_view::npos ? next : next + 1;
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trq;
  const std::map<std::string, std::string> parts = partsOf(fuzz::bytesOf(data, size));
  auto part = [&](const char* name) -> const std::string* {
    auto it = parts.find(name);
    return it == parts.end() ? nullptr : &it->second;
  };

  fuzz::FuzzSession f;
  test::MemoryEnv& env = f.env;
  fuzz::putSmallFileBase(f);
  env.put("C:\\IN", test::MemoryEnv::Kind::Directory);
  env.put("C:\\OUT", test::MemoryEnv::Kind::Directory);
  env.put("C:\\TEMP", test::MemoryEnv::Kind::Directory);
  const std::map<std::string, std::string> paths = {
      {"CFG", "C:\\TRQ\\TRQ.CFG"},        {"SRIF", "C:\\IN\\S.SRF"},
      {"REQ", "C:\\IN\\S.REQ"},           {"MAGIC", "C:\\TRQ\\MAGIC.LST"},
      {"TRASH", "C:\\TRQ\\TRASH.LST"},    {"TPL", "C:\\TRQ\\TRQ.TPL"},
      {"INDEX", "C:\\TS\\FILESIDX.TS"},   {"AREAS", "C:\\TS\\FILECFG.TES"},
      {"DAILY", "C:\\TRQ\\TRQTODAY.DAT"}, {"LISTING", "C:\\FILES\\A1\\FILES.BBS"},
  };
  for (const auto& [name, path] : paths)
    if (const std::string* bytes = part(name.c_str())) env.putFile(path, *bytes);
  for (const char* variable : {"TEMP", "TESSARAN"})
    if (const std::string* value = part(variable))
      env.variables[variable] = value->substr(0, value->find_first_of("\r\n"));

  std::vector<std::string> arguments = {"C:\\TRQ\\trq2"};
  if (const std::string* args = part("ARGS")) {
    size_t start = 0;
    while (start < args->size() && arguments.size() < 8) {
      size_t end = std::min(args->find('\n', start), args->size());
      arguments.push_back(args->substr(start, end - start));
      start = end + 1;
    }
  } else {
    arguments.push_back("C:\\IN\\S.SRF");
  }
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());

  // Tables of millions of entries are only a question of memory, which the
  // tests of the allocation answer; here they would only slow the fuzzer.
  {
    Session probe(env);
    loadSettings(probe.env, argv[0], probe.settings, probe.programDir);
    if (probe.settings.maxFreqs > 4096 || probe.settings.maxMatches > 4096 ||
        probe.settings.maxMagics > 4096)
      return 0;
    env.console.clear();
  }

  Session s(env);
  const int code = runSession(s, int(argv.size()), argv.data());
  FUZZ_CHECK(code >= 0 && code <= 3);
  return 0;
}
