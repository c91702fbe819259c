// What the resolution of a session decides, told as it is decided: to a tool
// that explains a setup or a session on the program's own code. trq2 itself
// sets no observer (Session::observer stays null) and decides silently; each
// place that tells something does so only when an observer is set.
#pragma once

#include <string_view>

#include "session/Session.h"

namespace trq {

class ResolveObserver {
 public:
  virtual ~ResolveObserver() = default;

  // readMagicList passes over a line that is neither a comment nor a magic
  // name (no space after the name, or a password with no space after it).
  virtual void magicLineNotUnderstood(std::string_view line) { (void)line; }
};

}  // namespace trq
