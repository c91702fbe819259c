// What the parts of the setup check share: the Env, trq2's settings as
// loadSettings leaves them, the findings, and the ways a path and trq2's own
// messages are shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "check/CheckEnv.h"
#include "check/Findings.h"
#include "run/Session.h"
#include "session/Status.h"

namespace trq::check {

struct SetupContext {
  CheckEnv& env;
  Session& session;  // trq2's settings and programDir; tables allocated
  Findings& out;
  bool anyCopyLocalArea = false;  // an area with files in the index asks for local copies
  // The mailer's working directory, which relative paths start from; empty:
  // not known (they are judged from the check's own).
  std::string mailerDirectory = {};

  Finding& add(Verdict verdict, std::string topic, std::string text) {
    return out.add(verdict, std::move(topic), std::move(text));
  }
  // A finding about a path; the text shows it where it needs it (where()).
  Finding& about(Verdict verdict, std::string topic, std::string text, std::string_view path);
  // The path as trq2 writes it and as this host finds it:
  // "C:\TS\FILESIDX.TS (/srv/fido/c/TS/FILESIDX.TS)", the host path alone
  // when it is the same text, "D:\GAMES (drive D: is not mapped)".
  std::string where(std::string_view path);
  // After "X is relative: ", where trq2 takes it from; and the verdict of
  // that: OK where the mailer's directory is known, WARNING where not.
  std::string relativeText();
  Verdict relativeVerdict() const;
  // Why the user trq2 runs as cannot read the file at the path, which did
  // not open, as the end of a finding: "; it does not exist", "; it is
  // there, but ftn cannot read it (-rw------- root:root)", "; ftn cannot
  // enter /srv/fido (drwx------ root:root)", "; it is a directory"; empty
  // for a drive that is not mapped, which where() tells.
  std::string whyUnreadable(std::string_view path);
  // Likewise why that user cannot make files in the directory (directory)
  // or write the file, or create it where it is missing; empty when it can.
  std::string whyUnwritable(std::string_view path, bool directory);
  // The text of a last line without its line feed, which trq2 never reads;
  // none when the file ends with one (or cannot be read).
  std::optional<std::string> lineWithoutLineFeed(std::string_view path);
};

// "drive D: is not mapped (TRQ_DRIVE_D is not set)" for a path on a drive
// that the host does not have; empty for any other path.
std::string unmappedDrive(CheckEnv& env, std::string_view path);

// True for a path that is taken from the current directory: no drive, and
// no separator at its start.
bool isRelative(std::string_view path);

// The fatal error that ends a run of trq2: its "*** Error: ... ***" line,
// with the exit code.
std::string endedText(const Status& fatal);

// The console's lines, without their line ends and without empty lines.
std::vector<std::string> consoleLines(const std::string& console);

// The parts, in the order of trq2's phases.
void checkTrashcanList(SetupContext& c);
void checkMagicList(SetupContext& c);
void checkFileBase(SetupContext& c);

}  // namespace trq::check
