// TRQ.CFG, the environment variable TESSARAN and the program's directory.
#pragma once

#include <string>
#include <string_view>

#include "session/Session.h"

namespace trq {

// Phases 1 to 3: defaults, TESSARAN, TRQ.CFG from programDir, completion of
// the limits and of bbsDir. Prints its warnings; never ends the run.
void loadSettings(Session& s, std::string_view argument0);

// Argument 0 up to and including its last separator ('\' or '/'); empty
// when it holds none.
std::string programDirOf(std::string_view argument0);

}  // namespace trq
