// binkd's systemd service, as far as it decides how trq2 runs: the user
// and group, the working directory, the environment, and the parts of the
// file system that the service may not write or see.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/CheckEnv.h"
#include "check/Sandbox.h"
#include "host/Env.h"

namespace trq::check {

struct ServiceUnit {
  std::vector<std::string> files;      // the unit file, then its drop-ins in their order
  std::vector<std::string> execStart;  // the words of the last ExecStart=
  std::string user;                    // User=; empty: root
  std::string workingDirectory;        // WorkingDirectory=; empty: the root directory
  Variables environment;               // Environment=
  // The settings of the sandbox, as written.
  std::string protectSystem, protectHome;
  bool privateTmp = false;
  std::vector<std::string> readWritePaths, readOnlyPaths, inaccessiblePaths;
  std::vector<std::string> ownDirectories;  // of StateDirectory=, LogsDirectory=, ...: host paths
};

// What the settings of the unit make of the file system.
std::vector<SandboxEntry> sandboxOf(const ServiceUnit& unit);

// The standard directories of system units, the first the strongest.
std::vector<std::string> systemUnitDirectories();

// Reads the unit NAME (binkd.service) from the first of the directories
// that holds it, and its drop-ins NAME.d/*.conf from all of them (a name
// in an earlier directory hiding the same in a later one), in the order of
// their names; none when no directory holds it.
std::optional<ServiceUnit> readServiceUnit(host::Env& files, const std::vector<std::string>& dirs,
                                           const std::string& name);

// The lines of one unit file applied to a unit read so far.
void applyUnitText(ServiceUnit& unit, const std::string& text);

}  // namespace trq::check
