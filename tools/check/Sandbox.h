// What a service's sandbox does to the file system that the programs it
// starts see: directories they may not write, or not see at all.
#pragma once

#include <string>
#include <vector>

namespace trq::check {

// What a sandbox does to a directory and everything below it.
enum class SandboxRule { Writable, ReadOnly, Inaccessible };

struct SandboxEntry {
  std::string directory;  // a host path without a separator at its end ("/" for the root)
  SandboxRule rule = SandboxRule::Writable;
  std::string why;  // "ProtectSystem=strict", "ReadWritePaths=/var/spool/ftn/"
};

// The rule for a host path: that of the longest directory of the entries
// that holds it (of two alike, the later); Writable where none does.
struct SandboxAnswer {
  SandboxRule rule = SandboxRule::Writable;
  std::string why;
};
SandboxAnswer sandboxRuleFor(const std::vector<SandboxEntry>& sandbox, const std::string& hostPath);

}  // namespace trq::check
