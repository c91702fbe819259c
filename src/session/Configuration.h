// TRQ.CFG, the environment variable TESSARAN and the program's directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/RunParts.h"

namespace trq {

// Told of every line of TRQ.CFG that sets a key: the key with its '=' and
// the value as written.
using KeyLineSeen = std::function<void(std::string_view key, std::string_view value)>;

// TESSARAN when it names the BBS directory: set, not empty and shorter
// than kTessaranLimit. An empty variable counts as not set.
std::optional<std::string> tessaranTaken(host::Env& env);

// Phases 1 to 3: defaults, TESSARAN, TRQ.CFG from programDir, completion of
// the limits and of bbsDir. Prints its warnings; never ends the run.
void loadSettings(host::Env& env, std::string_view argument0, Settings& settings,
                  std::string& programDir, const KeyLineSeen& seen = nullptr);

// A key of TRQ.CFG (with its '=') and the text of the value that the
// settings hold for it: numbers in decimal, yes/no as Y or N, a character
// as itself (empty for the character 0), an address as zone:net/node.point,
// REPORT= as ALWAYS, ERRORS or NEVER, texts and directories as stored.
struct SettingInForce {
  std::string_view key;
  std::string value;
};
// Every key, in the order in which a line is compared against them.
std::vector<SettingInForce> settingsInForce(const Settings& settings);

// Argument 0 up to and including its last separator ('\' or '/'); empty
// when it holds none.
std::string programDirOf(std::string_view argument0);

}  // namespace trq
