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
#include "check/MailerChain.h"
#include "check/SetupCheck.h"
#include "host/Env.h"
#include "host/FileOps.h"
#include "host/LinuxEnv.h"
#include "host/PathRules.h"
#include "session/Configuration.h"

namespace {

using namespace trq;
using namespace trq::check;

constexpr int kExitClean = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;

// Also used for input that cannot be read, not just for a bad command line. Returns the exit code
// so that callers can return the call itself; findings gathered before it are not shown.
int fail(host::Env& system, const std::string& message) {
  system.writeConsole("trq2-check: " + message + "\n" + usageText());
  return kExitUsage;
}

// The trq2 beside this program.
std::string defaultProgram(const char* argument0) {
  std::string self = host::runningProgramPath().value_or(argument0 ? argument0 : "");
  // The name is appended directly, so the directory part has to end in its separator:
  // /usr/bin/trq2-check gives /usr/bin/trq2.
  return std::string(host::splitLastComponent(self).dir) + "trq2";
}

// Works in three steps: gather the starts of trq2, examine them on a CheckEnv of their own, then
// write all findings at once. The starts come from binkd's configuration, a wrapper script, or a
// single environment.
int run(host::Env& system, int argc, char** argv) {
  const ParsedCommandLine parsed =
      parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return fail(system, parsed.error);
  const Options& o = parsed.options;
  if (o.help) {
    system.writeConsole(usageText());
    return kExitClean;
  }

  const host::VariableLookup processVariable = [&](std::string_view name) {
    return system.variable(name);
  };
  ChainSetup chain{.files = system, .processVariable = processVariable};
  chain.user = o.user;
  if (o.cwd) chain.cwd = system.hostPath(*o.cwd).value_or(*o.cwd);

  Findings findings;
  std::vector<Trq2Start> starts;
  if (o.binkd) {
    starts = followBinkd(chain, *o.binkd, findings);
  } else {
    Trq2Start start;
    SetupInput& input = start.input;
    input.program = o.program ? *o.program : defaultProgram(argc > 0 ? argv[0] : nullptr);
    // Stays false for a plain environment file, and also for a wrapper that followWrapper returns
    // nothing for; the text is then read as assignments.
    bool followed = false;
    if (o.envFile) {
      std::optional<std::string> text = host::readFileText(system, *o.envFile, kTextBytes);
      if (!text) return fail(system, "cannot read " + *o.envFile);
      if (isWrapperScript(*text)) {
        // The program that the wrapper starts is the one that runs.
        if (std::optional<Trq2Start> s = followWrapper(chain, *o.envFile, *text, findings)) {
          // Both directories become host paths under the wrapper's own variables and directory, so
          // two spellings of one place, such as C:\TS and /srv/fido/c/TS with C: mapped to
          // /srv/fido/c, raise no warning.
          CheckEnv paths(s->variables, s->input.mailerDirectory);
          if (o.program && paths.hostPath(programDirOf(*o.program)) !=
                               paths.hostPath(programDirOf(s->input.program)))
            findings.add(Verdict::Warning, "wrapper",
                         *o.envFile + " starts " + s->input.program + ", not --program " +
                             *o.program + ": what the wrapper starts is checked");
          start = std::move(*s);
          followed = true;
        }
      }
      if (!followed) {
        EnvFile file = readEnvFile(*text, processVariable);
        // The lookup does not fall back to this process: a variable that happens to be set in the
        // sysop's shell would otherwise hide that the file lacks it.
        start.variables = trq2Variables([&](std::string_view name) -> std::optional<std::string> {
          auto it = file.values.find(std::string(name));
          return it == file.values.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        input.environment =
            "the assignments of " + *o.envFile + " (a name it does not set is not set)";
        for (const std::string& p : file.problems)
          input.environmentProblems.push_back(*o.envFile + " " + p);
      }
    } else {
      start.variables = trq2Variables(processVariable);
      input.environment = "this process's environment";
    }
    // The --cwd and --user options reached followWrapper through chain, so they are applied here
    // only to a start that did not come from a wrapper.
    if (!followed) {
      if (chain.cwd) input.mailerDirectory = *chain.cwd;
      if (o.user) {
        start.user = host::userNamed(*o.user);
        if (!start.user) return fail(system, "--user " + *o.user + " is not a user of this host");
      }
    }
    starts.push_back(std::move(start));
  }

  for (size_t i = 0; i < starts.size(); ++i) {
    const Trq2Start& start = starts[i];
    // Starts can differ in variables, directory and user, so each gets its own Env, while the
    // findings collect in one list.
    CheckEnv env(start.variables, start.input.mailerDirectory, start.user);
    env.setSandbox(start.sandbox);
    if (o.requests.empty()) {
      checkSetup(env, start.input, findings);
      continue;
    }
    // A session is explained for the trq2 that the first exec line starts.
    if (i > 0) break;
    ExplainInput explain{.program = start.input.program, .requests = o.requests};
    if (o.callerClass) explain.callerClass = *o.callerClass;
    if (o.address) explain.address = *o.address;
    if (o.sysop) explain.sysop = *o.sysop;
    // checkSetup gets these problems inside its input, but explain is not given them, so they are
    // added here, ahead of the session's findings.
    for (const std::string& p : start.input.environmentProblems)
      findings.add(Verdict::Warning, "environment", p);
    explainSession(env, explain, findings);
  }
  // Settled before the output because the JSON document carries it too.
  const int code = findings.anyError() ? kExitFindings : kExitClean;
  if (o.json) {
    const std::string program = starts.empty() ? std::string() : starts[0].input.program;
    RunFacts facts{program, programDirOf(program),
                   starts.empty() ? std::string() : starts[0].input.environment, code};
    system.writeConsole(renderJson(findings, facts));
  } else {
    system.writeConsole(renderText(findings));
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  host::Env& system = host::systemEnv();
  // Running out of memory leaves this value in place, so a check that did not finish does not exit
  // with the code for a good setup.
  int code = kExitUsage;
  try {
    code = run(system, argc, argv);
  } catch (const std::bad_alloc&) {
    system.writeConsole("trq2-check: not enough memory\n");
  }
  return code;
}
