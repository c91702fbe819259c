/*
 * Builds the check's host from the given variables instead of the process environment, and answers
 * later lookups from that same set, so the drive map and the variables trq2's code reads agree.
 */
#include "check/CheckEnv.h"

namespace trq::check {

namespace {

host::HostSetup setupOf(const Variables& variables, std::string currentDirectory) {
  host::HostSetup setup = host::hostSetupFrom([&](std::string_view name) {
    auto it = variables.find(std::string(name));
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
  setup.currentDirectory = std::move(currentDirectory);
  return setup;
}

}  // namespace

CheckEnv::CheckEnv(Variables variables, std::string currentDirectory)
    : detail::CheckHost(setupOf(variables, std::move(currentDirectory))),
      host::ReadOnlyEnv(linuxEnv),
      variables_(std::move(variables)) {}

std::optional<std::string> CheckEnv::variable(std::string_view name) {
  auto it = variables_.find(std::string(name));
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

void CheckEnv::exitProcess(int code) {
  // Unwinds to guarded(), which returns the code; outside guarded() nothing in this class catches
  // it.
  throw ProcessEnded{code};
}

}  // namespace trq::check
