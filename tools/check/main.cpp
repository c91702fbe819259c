// trq2-check: checks a sysop's trq2 setup as trq2 itself reads it (the same
// settings reader, file-base decoders, magic resolution and TRASHCAN test),
// on an Env that writes nothing. One finding a line, verdict first, or one
// JSON document; exit code 0 when nothing is an ERROR, 1 otherwise, 2 for a
// command line that cannot be followed.
#include <new>
#include <string>
#include <vector>

#include "check/CheckEnv.h"
#include "check/CommandLine.h"
#include "check/EnvFile.h"
#include "check/Explain.h"
#include "check/Findings.h"
#include "check/SetupCheck.h"
#include "host/Env.h"
#include "host/LinuxEnv.h"
#include "host/PathRules.h"
#include "session/Configuration.h"

namespace {

using namespace trq;
using namespace trq::check;

// These values are the tool's contract with scripts. Warnings alone leave the code at 0, because
// run() asks only whether a finding is an error.
constexpr int kExitClean = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;

// Returns the exit code so that run() can report and leave in one statement. The usage text
// follows the message even when the cause is an environment file that could not be opened.
int fail(host::Env& system, const std::string& message) {
  system.writeConsole("trq2-check: " + message + "\n" + usageText());
  return kExitUsage;
}

// The trq2 beside this program.
std::string defaultProgram(const char* argument0) {
  // Argument 0 is only the fallback, since it may be a bare name found through the search path.
  // With neither, self is empty.
  std::string self = host::runningProgramPath().value_or(argument0 ? argument0 : "");
  return std::string(host::splitLastComponent(self).dir) + "trq2";
}

// The whole of a text file, or none.
std::optional<std::string> readText(host::Env& system, const std::string& path) {
  // None means that the open failed. An empty file gives an empty string, which run() accepts as
  // an environment file without assignments.
  auto file = system.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
  if (!file) return std::nullopt;
  std::string text;
  char chunk[16384];
  for (;;) {
    long n = file->read(chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, size_t(n));
  }
  return text;
}

int run(host::Env& system, int argc, char** argv) {
  const ParsedCommandLine parsed =
      parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return fail(system, parsed.error);
  const Options& o = parsed.options;
  if (o.help) {
    system.writeConsole(usageText());
    return kExitClean;
  }

  SetupInput input;
  input.program = o.program ? *o.program : defaultProgram(argc > 0 ? argv[0] : nullptr);
  Variables variables;
  const host::VariableLookup processVariable = [&](std::string_view name) {
    return system.variable(name);
  };
  if (o.envFile) {
    std::optional<std::string> text = readText(system, *o.envFile);
    if (!text) return fail(system, "cannot read " + *o.envFile);
    EnvFile file = readEnvFile(*text, processVariable);
    // The lookup answers from the file's values alone. processVariable goes to readEnvFile and is
    // not asked here, so a variable set only in this process does not count as set for trq2.
    variables = trq2Variables([&](std::string_view name) -> std::optional<std::string> {
      auto it = file.values.find(std::string(name));
      return it == file.values.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    input.environment = "the assignments of " + *o.envFile + " (a name it does not set is not set)";
    for (const std::string& p : file.problems)
      input.environmentProblems.push_back(*o.envFile + " " + p);
  } else {
    variables = trq2Variables(processVariable);
    input.environment = "this process's environment";
  }
  CheckEnv env(variables);

  Findings findings;
  // A request on the command line selects the explanation of a session in place of the setup
  // check. The environment's problems are added here because explainSession is not given input,
  // whereas checkSetup receives them inside it.
  if (!o.requests.empty()) {
    ExplainInput explain{.program = input.program, .requests = o.requests};
    // Only options that were given are copied, so ExplainInput's own defaults stand for the
    // others.
    if (o.callerClass) explain.callerClass = *o.callerClass;
    if (o.address) explain.address = *o.address;
    if (o.sysop) explain.sysop = *o.sysop;
    for (const std::string& p : input.environmentProblems)
      findings.add(Verdict::Warning, "environment", p);
    explainSession(env, explain, findings);
  } else {
    checkSetup(env, input, findings);
  }
  // Computed before any output because the JSON document carries the exit code too.
  const int code = findings.anyError() ? kExitFindings : kExitClean;
  if (o.json) {
    RunFacts facts{input.program, programDirOf(input.program), input.environment, code};
    system.writeConsole(renderJson(findings, facts));
  } else {
    system.writeConsole(renderText(findings));
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  host::Env& system = host::systemEnv();
  // Stays at 2 when memory runs out, so an unfinished check is not taken for a clean one or for
  // one with findings.
  int code = kExitUsage;
  try {
    code = run(system, argc, argv);
  } catch (const std::bad_alloc&) {
    system.writeConsole("trq2-check: not enough memory\n");
  }
  system.exitProcess(code);
}
