// The built program from its start to the session input: configuration
// warnings, banner, mode line, usage and exit code 1, the class line, and the
// fatal errors of the start-up with their console texts and exit codes.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "SessionSupport.h"

namespace trq::test {
namespace {

const std::string kCmdMode = "TRQ is operating in command line mode.\n\n";
const std::string kSrifMode = "TRQ is operating in SRIF mode.\n\n";
const std::string kUsage =
    "Mode     Command line syntax\n"
    "cmd      TRQ2 <infile> <outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n"
    "cmd (SF) TRQ2 <in & outfile> <SECURE|UNSECURE> <address> \"<sysopname>\"\n"
    "SRIF     TRQ2 <full path and filename of SRIF-file>\n"
    "\nSee TRQ.DOC for the correct setup with your mailer.\n";

std::string fatalText(const std::string& message) {
  return "*** Error: " + message + " ***\n\n[Delaying 2 seconds]\n";
}

TEST(SessionStartup, BannerModeLineAndClassLine) {
  Installation inst;
  inst.configure("");
  RunResult r = inst.run(inst.commandLine());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string start = bannerCp437() + kCmdMode + "Unsecure session\n\n";
  EXPECT_EQ(r.output.substr(0, start.size()), start);

  // Under a UTF-8 locale the box is written in UTF-8.
  std::vector<std::string> args = inst.commandLine();
  args[2] = "secure";
  r = inst.run(args, {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string utf8 = bannerUtf8() + kCmdMode + "Secure session\n\n";
  EXPECT_EQ(r.output.substr(0, utf8.size()), utf8);
}

TEST(SessionStartup, UsageWhenTheArgumentCountDoesNotFit) {
  struct Case {
    const char* config;
    int arguments;
    std::string modeLine;
  };
  const Case cases[] = {
      {"SRIF=Y\n", 0, kSrifMode},
      {"SRIF=Y\n", 2, kSrifMode},
      {"SRIF=Y\nSAMEFILE=Y\n", 4, kSrifMode},
      {"", 4, kCmdMode},
      {"", 6, kCmdMode},
      {"SAMEFILE=Y\n", 5, kCmdMode},
      {"SAMEFILE=Y\n", 0, kCmdMode},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.config << k.arguments);
    Installation inst;
    inst.configure(std::string(k.config) + "LOGFILE=" + inst.path("trq.log") + "\n");
    std::vector<std::string> args;
    for (int i = 0; i < k.arguments; ++i) args.push_back(inst.path("arg" + std::to_string(i)));
    RunResult r = inst.run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, bannerCp437() + k.modeLine + kUsage);
    EXPECT_FALSE(fileExists(inst.path("trq.log")));  // no log opened
    EXPECT_TRUE(fileExists(inst.path("in.req")));    // nothing touched
  }
}

TEST(SessionStartup, SrifModeTakesOneArgumentEvenWithSameFile) {
  Installation inst;
  inst.configure("SRIF=Y\nSAMEFILE=Y\n");
  writeFile(inst.path("session.srf"),
            "Sysop John Doe\nAKA 2:5/6\nRemoteStatus protected\n"
            "RequestList " +
                inst.path("in.req") + "\nResponseList " + inst.path("out.rsp") + "\n");
  RunResult r = inst.run({inst.path("session.srf")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string start = bannerCp437() + kSrifMode + "Secure session\n\n";
  EXPECT_EQ(r.output.substr(0, start.size()), start);
}

TEST(SessionStartup, ConfigurationWarningsComeBeforeTheBanner) {
  Installation inst;
  writeFile(inst.path("TRQ.CFG"),
            "; my setup\n sysopname=John\nsysopname =John\nSYSOPNAME=Jo  ; x\n"
            "   \nFOO=bar;baz\nMAXFILES=3\nLAST=unended");
  RunResult r = inst.run({});
  EXPECT_EQ(r.exitCode, 1);
  const std::string w = "Warning: ignoring unknown keyword in TRQ.CFG: ";
  EXPECT_EQ(r.output, w + " sysopname=John\n" + w + "sysopname =John\n" + w + "   \n" + w +
                          "FOO=bar\n" + bannerCp437() + kCmdMode + kUsage);
}

TEST(SessionStartup, MissingConfigurationWarnsAndUsesDefaults) {
  // With a separator in argument 0 the warning names the full path.
  Installation inst;
  RunResult r = inst.run({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "Warning: configuration file " + inst.path("TRQ.CFG") + " not found\n" +
                          bannerCp437() + kCmdMode + kUsage);

  // Without one, TRQ.CFG is looked for in the current directory.
  TempDir cwd;
  r = runProgram(trq2Binary(), {"trq2"}, cwd.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output,
            "Warning: configuration file TRQ.CFG not found\n" + bannerCp437() + kCmdMode + kUsage);
  writeFile(cwd / "TRQ.CFG", "SRIF=Y\n");
  r = runProgram(trq2Binary(), {"trq2"}, cwd.path());
  EXPECT_EQ(r.output, bannerCp437() + kSrifMode + kUsage);

  // A program path far longer than a path field: handled, not overrun, and
  // the warning names the whole path.
  const std::string longDir = cwd.path() + "/" + std::string(200, 'p');
  r = runProgram(trq2Binary(), {longDir + "/trq2"}, cwd.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output.rfind("Warning: configuration file " + longDir + "/TRQ.CFG not found\n", 0),
            0u)
      << r.output;
}

// The fatal errors wait two seconds each, so they run side by side.
TEST(SessionStartup, FatalErrorsEndWithTheirCodesAndLogLines) {
  struct Case {
    std::string name;
    std::string config;
    bool srif;
    int code;
    std::string message;  // "%s" stands for the installation's directory
  };
  const std::vector<Case> cases = {
      {"missing SRIF file", "SRIF=Y\n", true, 2, "SRIF file %s/nowhere.srf not found"},
      {"request table too large", "MAXFREQS=2000000000\n", false, 3,
       "not enough memory; turn swapping on!"},
      {"match table too large", "MAXMATCHES=2147483647\n", false, 3,
       "not enough memory; turn swapping on!"},
      {"magic table too large", "MAXMAGICS=999999999999\n", false, 3,
       "not enough memory; turn swapping on!"},
  };
  std::vector<std::unique_ptr<Installation>> installs;
  std::vector<std::future<RunResult>> runs;
  for (const Case& k : cases) {
    installs.push_back(std::make_unique<Installation>());
    Installation& inst = *installs.back();
    inst.configure(k.config + "LOGFILE=" + inst.path("trq.log") + "\n");
    writeFile(inst.path("trq.log"), "--- earlier block\r\n");
    std::vector<std::string> args =
        k.srif ? std::vector<std::string>{inst.path("nowhere.srf")} : inst.commandLine();
    runs.push_back(std::async(std::launch::async, [&inst, args] { return inst.run(args); }));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    RunResult r = runs[i].get();
    const Installation& inst = *installs[i];
    std::string message = k.message;
    size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, inst.dir().path());
    EXPECT_EQ(r.exitCode, k.code);
    EXPECT_EQ(r.output, bannerCp437() + (k.srif ? kSrifMode : kCmdMode) + fatalText(message));
    // The log was open: it gets the error line and nothing else of this run.
    EXPECT_EQ(readFile(inst.path("trq.log")),
              "--- earlier block\r\n*** Error: " + message + " ***\r\n");
  }
}

}  // namespace
}  // namespace trq::test
