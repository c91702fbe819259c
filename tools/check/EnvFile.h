// The environment that trq2 would get, from the process or from a file of
// NAME=value lines such as the wrapper script that sets up trq2 for the
// mailer.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/CheckEnv.h"
#include "host/LinuxEnv.h"

namespace trq::check {

// The names that trq2 reads: TESSARAN, TEMP, TRQ_DRIVE_A to TRQ_DRIVE_Z.
std::vector<std::string> trq2VariableNames();

// Those of the names that the lookup has.
Variables trq2Variables(const host::VariableLookup& lookup);

// In a word, the mark of one of the script's arguments: kArgumentMark and
// '@', '*', '#' or a digit, for "$@", $*, $# and $0 to $9. The byte itself,
// where a script has it, is read as '?'.
inline constexpr char kArgumentMark = '\x01';

// A simple command of a script, as sh would run it.
struct ShellCommand {
  int line = 0;
  // Its words after quote removal and expansion, redirections and the
  // reserved words before it (if, then, ...) taken away; the script's
  // arguments in them as marks (withArguments puts them in).
  std::vector<std::string> words;
  Variables prefix;  // the NAME=value words before it, which only it gets
  // How many of the script's changes of its variables come before it runs
  // (variablesAt tells what they make).
  size_t changesBefore = 0;
  std::vector<std::string> problems;  // what could not be worked out in its words
};

// One change of a script's variables: a name assigned a value, or (no
// value) a name exported.
struct ScriptChange {
  std::string name;
  std::optional<std::string> value;
};

struct EnvFile {
  Variables values;                   // every name assigned, the last assignment winning
  std::vector<std::string> problems;  // "line N: ..." for what cannot be worked out
  // The same, each with the name whose assignment it is in.
  std::vector<std::pair<std::string, std::string>> problemsOf;
  std::vector<ShellCommand> commands;  // every command that runs something, in order
  std::vector<ScriptChange> changes;   // every change of the variables, in order
};

// The script's variables as they stand when a command of it runs, and the
// names of them that are exported (export NAME, export NAME=value, set -a).
struct ScriptVariables {
  Variables assigned;
  std::set<std::string> exported;
};
ScriptVariables variablesAt(const EnvFile& file, const ShellCommand& command);

// Reads the assignments of a shell script as sh would make them: NAME=value
// words at the start of a command (alone, after export, or before a command
// such as exec), with 'single quotes', "double quotes" (\ escapes ", \, $
// and `), a \ outside quotes taking the next character as it is, $NAME and
// ${NAME} from the earlier assignments or else from `outside`, # comments
// and ; between commands; and the commands that run something, with their
// words. What sh would have to run to know ($(...), `...`) is kept as
// written and named in `problems`.
EnvFile readEnvFile(std::string_view text, const host::VariableLookup& outside);

// The words of a command with the arguments that the script is given put
// in for their marks: "$@" and $* one word each, $1 the first (nothing
// when there is none), $# their number, $0 the script's path.
std::vector<std::string> withArguments(const std::vector<std::string>& words,
                                       const std::string& script,
                                       const std::vector<std::string>& arguments);

// Whether a word holds a mark of the script's arguments.
bool passesArguments(const std::string& word);

}  // namespace trq::check
