// A small system for the setup check's tests: drive C: and drive D: are
// scratch directories; trq2 lies in C:\TRQ with TRQ.CFG, TRQ.TPL, MAGIC.LST
// and TRASHCAN.LST; the file base in C:\TS has an area on C: and one on D:;
// TEMP is C:\TEMP. As made, the setup check finds nothing wrong with it.
#pragma once

#include <optional>
#include <string>

#include "TestSupport.h"
#include "check/CheckEnv.h"
#include "check/Findings.h"
#include "check/SetupCheck.h"
#include "host/UserAccess.h"

namespace trq::check {

class CheckSystem {
 public:
  CheckSystem();

  // The host path of a path under drive C: or D:, written with '/'.
  std::string c(const std::string& relative) const { return dir / ("c/" + relative); }
  std::string d(const std::string& relative) const { return dir / ("d/" + relative); }

  // TRQ.CFG: the lines every test starts from, then the extra ones.
  void configure(const std::string& extraLines) const;
  // Writes a file base (the trq2-filebase format) through the host, C: and D: mapped.
  void writeBase(const std::string& description) const;

  // Runs the setup check on the system with the variables, the input and
  // the user as they are now.
  Findings check() const;

  // Lets every user read and write everything of the system.
  void openToOthers() const;

  test::TempDir dir;
  Variables variables;
  std::string program;  // trq2's path, as the mailer starts it
  SetupInput input;     // its program is `program`
  // The user trq2 runs as; none: this process's.
  std::optional<host::HostUser> user;

  // A user that owns nothing of the system and is in none of its groups.
  static const host::HostUser kOther;

  static const char* const kBaseConfig;
  static const char* const kBaseDescription;
};

// The first finding of that verdict and topic whose text holds the fragment;
// null when there is none.
const Finding* findingWith(const Findings& findings, Verdict verdict, const std::string& topic,
                           const std::string& fragment);

// The findings that are not OK, one line each, for a failure message.
std::string notOk(const Findings& findings);

}  // namespace trq::check
