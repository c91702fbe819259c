// The environment that trq2 would get, from the process or from a file of
// NAME=value lines such as the wrapper script that sets up trq2 for the
// mailer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/CheckEnv.h"
#include "host/LinuxEnv.h"

namespace trq::check {

// The names that trq2 reads: TESSARAN, TEMP, TRQ_DRIVE_A to TRQ_DRIVE_Z.
std::vector<std::string> trq2VariableNames();

// Those of the names that the lookup has.
Variables trq2Variables(const host::VariableLookup& lookup);

struct EnvFile {
  Variables values;                   // every name assigned, the last assignment winning
  std::vector<std::string> problems;  // "line N: ..." for what cannot be worked out
};

// Reads the assignments of a shell script as sh would make them: NAME=value
// words at the start of a command (alone, after export, or before a command
// such as exec), with 'single quotes', "double quotes" (\ escapes ", \, $
// and `), a \ outside quotes taking the next character as it is, $NAME and
// ${NAME} from the earlier assignments or else from `outside`, # comments
// and ; between commands. Other lines (the #! line, exec, if ...) assign
// nothing. What sh would have to run to know ($(...), `...`, $1) is kept as
// written and named in `problems`.
EnvFile readEnvFile(std::string_view text, const host::VariableLookup& outside);

}  // namespace trq::check
