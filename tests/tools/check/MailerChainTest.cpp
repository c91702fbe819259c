// The chain from binkd's configuration to the trq2 it starts: the user, the
// working directory and the environment from binkd's service, the exec
// lines that handle request lists, the wrappers on the way (exports, cd,
// PATH, a wrapper that starts another), and where the chain breaks.
#include "check/MailerChain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "CheckSystem.h"
#include "TestSupport.h"

namespace trq::check {
namespace {

// binkd's configuration with an exec line for request lists, its wrapper
// and a trq2, all in a scratch directory.
struct ChainSystem {
  // The members, dir among them, are initialised before this body runs. config() and wrapper()
  // write whole files, so a later call by a test replaces what is written here.
  ChainSystem() {
    self = host::processUser().name;
    // Only the four bytes of the ELF magic number, where a wrapper begins with #!. The literal is
    // in two pieces because E is a hexadecimal digit: \x7fE in one piece would be read as a single
    // escape.
    test::writeFile(dir / "trq/trq2",
                    "\x7f"
                    "ELF");
    test::makeDirs(dir / "out");
    test::makeDirs(dir / "in");
    EXPECT_EQ(::chmod((dir / "trq/trq2").c_str(), 0755), 0);
    // The backslashes are halved twice: C:\\\\TS here is C:\\TS in the script, and the shell,
    // which sees it unquoted, makes C:\TS of it.
    wrapper("export TESSARAN=C:\\\\TS\nexec " + dir / "trq/trq2" + " \"$@\"\n");
    config("exec \"" + dir / "trq2-binkd" + " *S\" *.req\n");
  }
  void wrapper(const std::string& body, const std::string& name = "trq2-binkd") const {
    test::writeFile(dir / name, "#!/bin/sh\n" + body);
    EXPECT_EQ(::chmod((dir / name).c_str(), 0755), 0);
  }
  void config(const std::string& lines) const {
    test::writeFile(dir / "binkd.conf", "domain fidonet " + dir / "out" +
                                            " 2\naddress 2:5020/1@fidonet\ninbound " + dir / "in" +
                                            "\n" + lines);
  }
  std::vector<Trq2Start> follow(Findings& findings) const {
    // Answers no value for whatever name is asked, so the environment the tests are started in
    // does not get into the result by this way.
    ChainSetup setup{.files = files, .processVariable = [](std::string_view) {
                       return std::optional<std::string>();
                     }};
    // Nothing is there unless the test has written units/binkd.service first; without it the user
    // comes from the configuration, by runas or as the file's owner.
    setup.unitDirectories = {dir / "units"};
    setup.user = user;
    return followBinkd(setup, dir / "binkd.conf", findings);
  }

  test::TempDir dir;
  mutable host::LinuxEnv files{host::HostSetup{}};
  std::string self;
  std::optional<std::string> user;
};

TEST(Chain, FromBinkdsServiceToTrq2) {
  ChainSystem c;
  const test::TempDir& dir = c.dir;
  const std::string& self = c.self;
  // The user must be an account of this host, or the chain ends there, as the second half of this
  // test shows; hence the process's own name.
  test::writeFile(dir / "units/binkd.service", "[Service]\nExecStart=/usr/sbin/binkd " +
                                                   dir / "binkd.conf" + " -q\nUser=" + self +
                                                   "\nWorkingDirectory=" + dir / "in" +
                                                   "\nEnvironment=TEMP=/tmp TRQ_DRIVE_C=/srv/c\n"
                                                   "ProtectSystem=strict\nReadWritePaths=" +
                                                   dir.path() + "\n");
  Findings findings;
  const std::vector<Trq2Start> starts = c.follow(findings);
  ASSERT_EQ(starts.size(), 1u) << notOk(findings);
  const Trq2Start& s = starts[0];
  EXPECT_EQ(s.input.program, dir / "trq/trq2");
  EXPECT_EQ(s.input.executable, dir / "trq/trq2");
  // *S becomes one argument, and "$@" in the wrapper passes it on as one.
  EXPECT_EQ(s.input.argumentCount, 1);
  EXPECT_EQ(s.input.mailerDirectory, dir / "in");
  EXPECT_EQ(s.input.responseListDirectory, dir / "out");
  // TEMP and TRQ_DRIVE_C come from the service's Environment=, TESSARAN from the wrapper's export:
  // trq2 gets both together.
  EXPECT_EQ(s.variables,
            (Variables{{"TEMP", "/tmp"}, {"TRQ_DRIVE_C", "/srv/c"}, {"TESSARAN", "C:\\TS"}}));
  ASSERT_TRUE(s.user);
  EXPECT_EQ(s.user->name, self);
  EXPECT_EQ(sandboxRuleFor(s.sandbox, "/opt/x").rule, SandboxRule::ReadOnly);
  EXPECT_EQ(sandboxRuleFor(s.sandbox, dir / "x").rule, SandboxRule::Writable);
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "binkd",
                          "binkd runs as " + self + " (User= of " + dir / "units/binkd.service"));
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "binkd",
                          "binkd's working directory: " + dir / "in" + " (WorkingDirectory=)"));

  // runas in the configuration comes after the service's User=.
  c.config("runas nobody-of-this-host\nexec \"" + dir / "trq2-binkd" + " *S\" *.req\n");
  // A fresh list, so that a finding from the first run cannot be taken for one of this run. The
  // chain stops at the unknown user: no start is returned, although the exec line and the wrapper
  // are as before.
  Findings runas;
  EXPECT_TRUE(c.follow(runas).empty());
  EXPECT_TRUE(findingWith(runas, Verdict::Error, "binkd",
                          "binkd runs as nobody-of-this-host (runas, " + dir / "binkd.conf" +
                              " line 4), who is not a user of this host"));
}

struct ChainCase {
  const char* what;
  std::function<void(const ChainSystem&)> change;
  Verdict verdict;
  const char* topic;
  const char* text;  // a part of the finding
  // Counted apart from the verdict, for an Error does not have to end the chain: without *S, or
  // with a script that may not be run, trq2 is still reached and the count is 1.
  size_t starts;     // the trq2s reached
};

TEST(Chain, WhereTheChainLeadsAndWhereItBreaks) {
  const std::vector<ChainCase> cases = {
      {.what = "a healthy chain",
       .change = [](const ChainSystem&) {},
       .verdict = Verdict::Ok,
       .topic = "exec",
       .text = "passes the SRIF file (*S)",
       .starts = 1},
      {.what = "no exec line for request lists",
       .change = [](const ChainSystem& c) { c.config("exec \"/bin/toss *S\" *.pkt\n"); },
       .verdict = Verdict::Error,
       .topic = "exec",
       .text = "no exec line handles *.req: binkd starts nothing for a request list",
       .starts = 0},
      {.what = "an exec line without *S",
       .change =
           [](const ChainSystem& c) {
             c.config("exec \"" + c.dir / "trq2-binkd" + " *F\" *.req\n");
           },
       .verdict = Verdict::Error,
       .topic = "exec",
       .text = "passes no *S: binkd writes no SRIF file for it and reads no response list",
       .starts = 1},
      {.what = "a wrapper that starts nothing",
       .change = [](const ChainSystem& c) { c.wrapper("TESSARAN=C:\\\\TS\nexport TESSARAN\n"); },
       .verdict = Verdict::Error,
       .topic = "exec",
       .text = "/trq2-binkd starts no program with the arguments it is given",
       .starts = 0},
      {.what = "a wrapper that does not export what it sets",
       .change =
           [](const ChainSystem& c) {
             // An assignment without export stays in the shell and is not in the environment of
             // the program that exec starts.
             c.wrapper("TEMP=/tmp\nexec " + c.dir / "trq/trq2" + " \"$@\"\n");
           },
       .verdict = Verdict::Warning,
       .topic = "exec",
       .text = "/trq2-binkd sets TEMP but does not export it, so trq2 does not get it",
       .starts = 1},
      {.what = "a wrapper that runs trq2 without exec, and one more command",
       .change =
           [](const ChainSystem& c) {
             c.wrapper("cp \"$1\" /tmp/x\n" + c.dir / "trq/trq2" +
                       " \"$@\" >/dev/null 2>&1\nrc=$?\n");
           },
       .verdict = Verdict::Ok,
       .topic = "exec",
       .text = "/trq2-binkd line 3 (",
       .starts = 1},
      {.what = "a wrapper that starts another",
       .change =
           [](const ChainSystem& c) {
             c.wrapper("exec " + c.dir / "inner" + " \"$@\"\n");
             // ./trq2 is found only from the directory that cd has just entered, so this row fails
             // if the cd in inner is not followed.
             c.wrapper("cd " + c.dir / "trq" + "\nexec ./trq2 \"$1\"\n", "inner");
           },
       .verdict = Verdict::Ok,
       .topic = "exec",
       .text = "/inner line 3 (exec ./trq2 \"$1\") starts ./trq2 ",
       .starts = 1},
      {.what = "a program that is not trq2",
       .change = [](const ChainSystem& c) { c.config("exec \"/bin/true *S\" *.req\n"); },
       .verdict = Verdict::Warning,
       .topic = "exec",
       .text = "starts /bin/true, which is not trq2",
       .starts = 0},
      {.what = "a program that is not found",
       .change = [](const ChainSystem& c) { c.config("exec \"no-such-processor *S\" *.req\n"); },
       .verdict = Verdict::Error,
       .topic = "exec",
       .text = "no-such-processor is not found in PATH (/usr/local/sbin:",
       .starts = 0},
      {.what = "a wrapper that the user cannot run",
       .change =
           [](const ChainSystem& c) {
             // A fatal failure here leaves only the lambda, not the test. At 0644 the script can
             // still be read, so the chain is followed through it to trq2.
             ASSERT_EQ(::chmod((c.dir / "trq2-binkd").c_str(), 0644), 0);
           },
       .verdict = Verdict::Error,
       .topic = "exec",
       .text = " cannot run the script ",
       .starts = 1},
      {.what = "two exec lines for request lists",
       .change =
           [](const ChainSystem& c) {
             // *.REQ counts as a pattern for *.req, which makes two lines. /bin/true is not trq2,
             // so only one start is returned.
             c.config("exec \"" + c.dir / "trq2-binkd" +
                      " *S\" *.req\nexec \"/bin/true *S\" *.REQ\n");
           },
       .verdict = Verdict::Warning,
       .topic = "exec",
       .text = "2 exec lines handle *.req: binkd runs each of them for every request list",
       .starts = 1},
  };
  for (const ChainCase& k : cases) {
    SCOPED_TRACE(k.what);
    // Each row starts from a new directory, so no file that an earlier change wrote is left over.
    ChainSystem c;
    k.change(c);
    Findings findings;
    const std::vector<Trq2Start> starts = c.follow(findings);
    EXPECT_TRUE(findingWith(findings, k.verdict, k.topic, k.text)) << notOk(findings);
    EXPECT_EQ(starts.size(), k.starts) << notOk(findings);
  }
}

TEST(Chain, TheWorkingDirectoryAndThePathOfTheChain) {
  ChainSystem c;
  const test::TempDir& dir = c.dir;
  // A cd in the wrapper is where trq2 runs; a bare name is found in PATH.
  // What the script cannot tell without running it matters where trq2 gets
  // it only.
  c.wrapper("export PATH=" + dir / "trq" + ":/bin\ncd " + dir / "in" +
            "\nn=$(ls | wc -l)\nexport TEMP=`mktemp -d`\nexec trq2 \"$@\"\nrc=$?\n");
  Findings findings;
  std::vector<Trq2Start> starts = c.follow(findings);
  ASSERT_EQ(starts.size(), 1u) << notOk(findings);
  EXPECT_EQ(starts[0].input.program, "trq2");
  EXPECT_EQ(starts[0].input.executable, dir / "trq/trq2");
  EXPECT_EQ(starts[0].input.mailerDirectory, dir / "in");
  EXPECT_EQ(notOk(findings), "WARNING exec " + dir / "trq2-binkd" +
                                 " line 5: cannot work out `...; kept as written\n");
  // The configuration's owner is the user without a service or runas.
  EXPECT_TRUE(findingWith(findings, Verdict::Ok, "binkd",
                          "binkd runs as " + c.self + " (the owner of " + dir / "binkd.conf"));
}

}  // namespace
}  // namespace trq::check
