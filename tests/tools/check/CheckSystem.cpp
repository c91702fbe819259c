/*
 * Sets up a small trq2 installation in a scratch directory and runs the setup check on it. The
 * constructor gives drives C: and D: a directory each, fills the variables and the input, and
 * writes the program, its configuration, its lists and a file base. A test then changes those
 * members or files and calls check(), which reads them afresh. The free functions pick out or
 * print findings for the assertions.
 */
#include "CheckSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "check/SetupCheck.h"
#include "filebase/Description.h"
#include "filebase/Writer.h"
#include "host/LinuxEnv.h"

namespace trq::check {

const char* const CheckSystem::kBaseConfig =
    "SYSOPNAME=Alice Sysop\n"
    "ADDRESS=2:5020/1\n"
    "SRIF=Y\n"
    "MAGIC=C:\\TRQ\\MAGIC.LST\n"
    "TRASHCAN=C:\\TRQ\\TRASHCAN.LST\n"
    "LOGFILE=C:\\TRQ\\TRQ.LOG\n";

const char* const CheckSystem::kBaseDescription =
    "bbs C:\\TS\n"
    "area 1 Files\n"
    "dir C:\\FILES\n"
    "listing C:\\FILES\\FILES.BBS\n"
    "file A.ZIP size=100 : the first file\n"
    "file B.ZIP size=200 : the second file\n"
    "area 2 Games\n"
    "dir D:\\GAMES\n"
    "listing D:\\GAMES\\FILES.BBS\n"
    "level 20\n"
    "file GAME.ZIP size=300 : a game\n"
    "put C:\\MAGIC\\NEWS1.TXT size=10\n"
    "mkdir C:\\TEMP\n";

CheckSystem::CheckSystem() {
  test::makeDirs(c("TRQ"));
  test::makeDirs(d(""));
  variables = {{"TRQ_DRIVE_C", dir / "c"},
               {"TRQ_DRIVE_D", dir / "d"},
               {"TESSARAN", "C:\\TS"},
               {"TEMP", "C:\\TEMP"}};
  program = c("TRQ/trq2");
  input.environment = "the test's";
  input.argumentsFrom = "the test's exec line";
  // Only the first line of a script: the file is there to be found, and does nothing when run.
  test::writeFile(program, "#!/bin/sh\n");
  configure("");
  test::writeFile(c("TRQ/TRQ.TPL"), "Hello @SYSOPFIRST@\n");
  test::writeFile(c("TRQ/MAGIC.LST"), "NEWS C:\\MAGIC\\NEWS*.TXT\n");
  test::writeFile(c("TRQ/TRASHCAN.LST"), "2:5020/666\nLeech Larry\n");
  writeBase(kBaseDescription);
}

// Writes the whole file anew, so the extra lines of an earlier call are gone.
void CheckSystem::configure(const std::string& extraLines) const {
  test::writeFile(c("TRQ/TRQ.CFG"), std::string(kBaseConfig) + extraLines);
}

void CheckSystem::writeBase(const std::string& description) const {
  // Uses a LinuxEnv because CheckEnv refuses writes. Its drives are set here and not taken from
  // variables, so a test that changes those does not move the file base.
  host::LinuxEnv env(host::HostSetup{.drives = {{'C', dir / "c"}, {'D', dir / "d"}}});
  std::ostringstream errors;
  filebase::Description base("base.txt", errors);
  std::istringstream in(description);
  // A failed ASSERT returns from this function alone; the caller goes on with the failure
  // recorded.
  ASSERT_TRUE(base.read(in)) << errors.str();
  ASSERT_TRUE(filebase::Writer(env, errors).write(base, filebase::bbsDirectory(base, env)))
      << errors.str();
}

const host::HostUser CheckSystem::kOther{
    .name = "other", .uid = 65533, .gid = 65533, .groups = {65533}};

Findings CheckSystem::check() const {
  // Made anew for each call, so changes to variables, user and the mailer's directory count the
  // next time.
  CheckEnv env(variables, input.mailerDirectory, user);
  Findings findings;
  SetupInput in = input;
  // Set on the copy: the program member wins over whatever input holds, and input stays as the
  // test left it.
  in.program = program;
  checkSetup(env, in, findings);
  return findings;
}

void CheckSystem::openToOthers() const {
  namespace fs = std::filesystem;
  // The iterator gives only what is below the directory, so the directory itself is opened first.
  // Files get read and write for everyone but lose any execute bit, the program's included. Files
  // written after this call are not covered.
  fs::permissions(dir.path(), fs::perms::all);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path()))
    fs::permissions(e.path(), e.is_directory()
                                  ? fs::perms::all
                                  : fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
}

// Gives the first match, or null when there is none. The pointer leads into the findings, which
// must outlive it.
const Finding* findingWith(const Findings& findings, Verdict verdict, const std::string& topic,
                           const std::string& fragment) {
  for (const Finding& f : findings.all())
    if (f.verdict == verdict && f.topic == topic && f.text.find(fragment) != std::string::npos)
      return &f;
  return nullptr;
}

// One line for each finding that is not OK, so a failed comparison shows them all. Empty findings
// also give "(all OK)".
std::string notOk(const Findings& findings) {
  std::string out;
  for (const Finding& f : findings.all())
    if (f.verdict != Verdict::Ok)
      out += std::string(verdictName(f.verdict)) + " " + f.topic + " " + f.text + "\n";
  return out.empty() ? "(all OK)\n" : out;
}

}  // namespace trq::check
