// The scratch installation for runs of the built program and the expected
// banner bytes (see SessionSupport.h).
#include "SessionSupport.h"

namespace trq::test {

Installation::Installation() {
  makeDirs(dir_ / "TS");
  writeFile(dir_ / "TS/FILESIDX.TS", "");
  writeFile(dir_ / "TS/FILECFG.TES", "");
  writeFile(dir_ / "in.req", "");
}

std::string Installation::baseConfig() const {
  return "TSPATH=" + dir_.path() + "/TS\nREPORT=Never\n";
}

void Installation::configure(const std::string& extraLines) const {
  writeFile(dir_ / "TRQ.CFG", baseConfig() + extraLines);
}

RunResult Installation::run(const std::vector<std::string>& arguments,
                            std::map<std::string, std::string> environment) const {
  writeFile(dir_ / "in.req", "");  // a run deletes its request list
  std::vector<std::string> args{dir_ / "trq2"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return runProgram(trq2Binary(), args, dir_.path(), environment);
}

std::vector<std::string> Installation::commandLine() const {
  return {dir_ / "in.req", dir_ / "out.rsp", "UNSECURE", "2:5/6", "\"John_Doe\""};
}

std::string bannerCp437() {
  // 0xC9 0xBB 0xC8 0xBC: the corners, 0xCD: the double bar (46 of them), 0xBA: the sides.
  return "\xC9"
         "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
         "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
         "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
         "\xBB\n"
         "\xBA  Tessaran Request Processor v1.13a for OS/2  \xBA\n"
         "\xC8"
         "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
         "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
         "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
         "\xBC\n\n";
}

std::string bannerUtf8() {
  return "╔══════════════════════════════════════════════╗\n"
         "║  Tessaran Request Processor v1.13a for OS/2  ║\n"
         "╚══════════════════════════════════════════════╝\n\n";
}

}  // namespace trq::test
