/*
 * Judges one start of trq2 by running trq2's own loading code against a described environment and
 * recording what comes of it as findings. checkSetup creates one Session and one SetupContext, and
 * the parts share them: checkSettings fills in the settings and the program directory, and the
 * tables and the list of written places are then worked out from these. What trq2's functions
 * print is collected with takeConsole, either to be quoted in a finding or to be dropped so that
 * it does not turn up in a later one. A last pass softens errors that rest on an unknown working
 * directory.
 */
#include "check/SetupCheck.h"

#include <map>
#include <memory>

#include "check/SetupParts.h"
#include "host/PathRules.h"
#include "output/ReportPacket.h"
#include "run/RunSequence.h"
#include "session/Configuration.h"
#include "session/FileNames.h"
#include "session/LineReader.h"

namespace trq::check {

// ---- what the parts share

Finding& SetupContext::about(Verdict verdict, std::string topic, std::string text,
                             std::string_view path) {
  Finding& f = add(verdict, std::move(topic), std::move(text));
  f.path = std::string(path);
  // Stays empty where the path has no place on this host, such as one on a drive that is not
  // mapped.
  f.hostPath = env.hostPath(path);
  return f;
}

// Names a path for the reader, with its host path in parentheses where the two differ. A path that
// has no host path gets the reason instead, so callers need not test for an unmapped drive before
// they call this.
std::string SetupContext::where(std::string_view path) {
  const std::string text(path);
  std::optional<std::string> host = env.hostPath(path);
  if (!host) {
    std::string why = unmappedDrive(env, path);
    return text + " (" + (why.empty() ? "not on this host" : why) + ")";
  }
  // A directory's separator at its end makes no other place.
  std::string_view bare = text;
  while (bare.size() > 1 && isPathSeparator(bare.back())) bare.remove_suffix(1);
  // Compared with and without the final separator: /var/spool/ whose host path is /var/spool is
  // shown once, as it was written.
  if (*host == text || *host == bare) return text;
  return text + " (" + *host + ")";
}

namespace {

// A host path without separators at its end, as permissionFor names it.
std::string bare(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The words for an answer about the host path that is not Granted: self
// names the path ("it", or the path), what the right ("read", "write",
// "make files in").
std::string notGrantedText(const host::HostUser& user, const host::PermissionAnswer& a,
                           const std::string& host, const std::string& self,
                           const std::string& what) {
  // a.at is the place where the answer was decided, which may be a directory above the path. An
  // empty result means Granted, and the callers use it as that test.
  switch (a.permission) {
    case host::Permission::Granted:
      return {};
    case host::Permission::Missing:
      return (a.at == host ? self : a.at) + " does not exist";
    case host::Permission::Unknown:
      return "this check cannot look at " + (a.at == host ? self : a.at) +
             " (run it as root or as " + user.name + ")";
    case host::Permission::Denied:
      // The obstacle lies above the path: a directory on the way cannot be entered, so nothing is
      // said about the rights of the path itself.
      if (a.at != host) return user.name + " cannot enter " + a.at + " (" + a.why + ")";
      if (a.why == host::kReadOnlyMount) return self + " is on " + a.why;
      return (what == "read" ? "it is there, but " : "") + user.name + " cannot " + what + " " +
             self + " (" + a.why + ")";
  }
  return {};
}

}  // namespace

std::string SetupContext::relativeText() {
  if (!mailerDirectory.empty())
    return "trq2 takes it from the mailer's working directory " + mailerDirectory;
  return "trq2 takes it from the mailer's working directory, which this check does not know; "
         "it is judged from the check's own, " +
         env.hostPath("").value_or(".") + " (--cwd DIR names the mailer's)";
}

// Without the mailer's directory a relative path cannot be judged for certain, hence the Warning;
// with it the path has one definite meaning and is merely reported.
Verdict SetupContext::relativeVerdict() const {
  return mailerDirectory.empty() ? Verdict::Warning : Verdict::Ok;
}

// Gives the reason as a tail that begins with "; " and can be put straight after a sentence, or
// nothing when the path has no host path.
std::string SetupContext::whyUnreadable(std::string_view path) {
  std::optional<std::string> host = env.hostPath(path);
  if (!host) return {};  // where() tells of the drive
  std::string why =
      notGrantedText(env.user(), env.permission(path, host::kRightRead), bare(*host), "it", "read");
  if (!why.empty()) return "; " + why;
  // Reached when the rights are sufficient and the path still could not be read, so the kind of
  // the path has to explain it.
  switch (env.pathStatus(path).kind) {
    case host::PathKind::Directory:
      return "; it is a directory";
    case host::PathKind::Other:
      return "; it is not a regular file";
    default:
      return "; it cannot be opened";
  }
}

// Like whyUnreadable, but it gives nothing when the rights suffice. For a directory both write and
// enter are asked for, since making a file in it needs the two together.
std::string SetupContext::whyUnwritable(std::string_view path, bool directory) {
  std::optional<std::string> host = env.hostPath(path);
  if (!host) return {};
  const std::string self = bare(*host);
  std::string why;
  if (directory) {
    why = notGrantedText(env.user(), env.permission(path, host::kRightWrite | host::kRightEnter),
                         self, "it", "make files in");
  } else {
    const host::PermissionAnswer file = env.permission(path, host::kRightWrite);
    // Missing with a.at equal to the file means that the file alone is absent. If a directory
    // above it is missing, a.at names that one and the text can say so directly.
    if (file.permission != host::Permission::Missing || file.at != self) {
      why = notGrantedText(env.user(), file, self, "it", "write");
    } else {
      // Missing: it is created in its directory.
      const std::string_view dir = host::splitLastComponent(path).dir;
      const std::string hostDir = bare(env.hostPath(dir).value_or(std::string(dir)));
      why = notGrantedText(env.user(), env.permission(dir, host::kRightWrite | host::kRightEnter),
                           hostDir, hostDir, "make files in");
      // Tells the reader why the directory is suddenly the subject: the file would have to be
      // created there.
      if (!why.empty()) why = "it does not exist, and " + why;
    }
  }
  return why.empty() ? why : "; " + why;
}

std::optional<std::string> SetupContext::lineWithoutLineFeed(std::string_view path) {
  auto file = env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) return std::nullopt;
  TextReader in(*file);
  std::string line;
  // The loop has no body because only the rest matters: what readLine leaves in line when it fails
  // is the text after the last line feed. An empty rest means that the file ends properly. A file
  // that cannot be opened gives the same answer, so callers report that case themselves.
  while (readLine(in, line)) {
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::string unmappedDrive(CheckEnv& env, std::string_view path) {
  std::optional<char> drive = host::driveLetter(path);
  // An empty result covers two cases: the path names no drive, or its drive is mapped.
  if (!drive || env.hostPath(path)) return {};
  const std::string variable = host::driveVariable(*drive);
  return std::string("drive ") + *drive + ": is not mapped: " + variable + " is not set";
}

// The empty path counts as relative, since it stands for the current directory. A path with a
// drive letter never does.
bool isRelative(std::string_view path) {
  return !host::driveLetter(path) && (path.empty() || !isPathSeparator(path[0]));
}

std::vector<std::string> consoleLines(const std::string& console) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    // Empty lines are dropped and a last line without a line feed is kept: "a\n\nb" gives a and b.
    if (end > start) lines.push_back(console.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string endedText(const Status& fatal) {
  return "trq2 ends with exit code " + std::to_string(fatal.exitCode) +
         ": *** Error: " + fatal.message + " ***";
}

namespace {

bool reportWanted(const Settings& cfg) {
  return cfg.reportMode != ReportMode::ReportNever;
}

std::string withoutLineFeed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// "a writable directory", "missing", ... for the reader.
std::string kindText(host::PathKind kind) {
  switch (kind) {
    case host::PathKind::Missing:
      return "does not exist";
    case host::PathKind::File:
      return "is a file";
    case host::PathKind::Directory:
      return "is a directory";
    case host::PathKind::Other:
      return "is neither a file nor a directory";
  }
  return "";
}

// ---- the environment and the program

void checkEnvironment(SetupContext& c, const SetupInput& in) {
  c.add(Verdict::Ok, "environment", "trq2's environment: " + in.environment);
  for (const std::string& p : in.environmentProblems) c.add(Verdict::Warning, "environment", p);
  for (const char* name : {"TESSARAN", "TEMP"}) {
    std::optional<std::string> value = c.env.variable(name);
    c.add(Verdict::Ok, "environment",
          value ? std::string(name) + "=" + *value : std::string(name) + " is not set");
  }
  const host::HostUser& user = c.env.user();
  c.add(Verdict::Ok, "environment",
        "trq2 runs as " + user.name + " (uid " + std::to_string(user.uid) +
            "): what it reads and writes is judged for that user");
  if (!c.mailerDirectory.empty())
    c.add(Verdict::Ok, "environment",
          "trq2 runs in the mailer's working directory " + c.mailerDirectory);
  // Drive C is the one with a meaning of its own when no variable maps it: it is the root
  // directory, which the end of this method reports.
  bool cMapped = false;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string variable = host::driveVariable(drive);
    std::optional<std::string> mapped = c.env.variable(variable);
    // A variable that is set but empty maps nothing.
    if (!mapped || mapped->empty()) continue;
    if (drive == 'C') cMapped = true;
    const std::string root = std::string(1, drive) + ":\\";
    const host::PathStatus st = c.env.pathStatus(root);
    // A mapping is judged by the root of the drive. If that is no directory, every path on the
    // drive fails, so it is an Error here, ahead of the findings that follow from it.
    if (st.kind == host::PathKind::Directory)
      c.about(Verdict::Ok, "drive", root + " is " + *mapped + " (" + variable + ")", root);
    else
      c.about(Verdict::Error, "drive",
              root + " is " + *mapped + " (" + variable + "), which " + kindText(st.kind) +
                  ": nothing on drive " + drive + ": is found",
              root);
  }
  if (!cMapped)
    c.about(Verdict::Ok, "drive", "C:\\ is the root directory / (TRQ_DRIVE_C is not set)", "C:\\");
}

void checkProgram(SetupContext& c, const SetupInput& in) {
  const std::string& program = in.program;
  // programDir is filled in by loadSettings, so this check must come after it. An empty one means
  // that trq2 looks in the current directory.
  const std::string dir = c.session.programDir.empty() ? "the current directory, " + c.where("")
                                                       : c.where(c.session.programDir);
  const std::string reads = ": reads TRQ.CFG and TRQ.TPL, and keeps TRQTODAY.DAT, in " + dir;
  // A program started by its bare name is the file that PATH leads to.
  const std::string file = in.executable.empty() ? program : in.executable;
  const std::string shown =
      file == program ? c.where(program) : program + " (" + c.where(file) + ")";
  // The two early returns end the check at the first reason why the program cannot start; what its
  // files would be through a link no longer matters then.
  const host::PathStatus st = c.env.pathStatus(file);
  if (st.kind != host::PathKind::File) {
    c.about(Verdict::Error, "program",
            shown + " " + kindText(st.kind) + ": the mailer cannot start trq2 there" + reads, file);
    return;
  }
  // Where the mailer starts it, the user it runs as must be able to.
  if (!in.executable.empty()) {
    // For a file the right to enter is the right to execute. Nothing but a definite Denied counts
    // as an error, so a place that this check cannot look into does not become a fault.
    const host::PermissionAnswer run = c.env.permission(file, host::kRightEnter);
    if (run.permission == host::Permission::Denied) {
      c.about(Verdict::Error, "program",
              shown + ": " + c.env.user().name + " cannot run it (" +
                  (run.at == c.env.hostPath(file) ? run.why : run.at + ": " + run.why) +
                  "), so the mailer cannot start trq2" + reads,
              file);
      return;
    }
  }
  // Started through a link, it still reads the files of the directory that
  // it is started from.
  std::string link;
  // Both sides are resolved before they are compared, so a link anywhere in the path counts. With
  // /usr/bin/trq2 linked to /opt/trq/trq2, programDir leads to /usr/bin and realDir is /opt/trq:
  // they differ, and the finding says that /opt/trq is not read.
  const std::optional<std::string> real = host::realPathOf(c.env.hostPath(file).value_or(file));
  const std::optional<std::string> dirReal =
      host::realPathOf(c.env.hostPath(c.session.programDir).value_or(""));
  const std::string realDir = real ? bare(std::string(host::splitLastComponent(*real).dir)) : "";
  if (real && dirReal && realDir != *dirReal)
    link = c.session.programDir.empty()
               ? " (started by its name alone, it reads its files from the current directory " +
                     *dirReal + ", not from " + realDir + ")"
               : " (a link to " + *real + ", whose directory it does not read)";
  c.about(Verdict::Ok, "program", shown + link + reads, file);
}

// ---- TRQ.CFG and the values in force

// Whether what trq2 shows for a value says more than what the line said:
// not when it is the written text, or the written text completed (a
// directory's backslash, an address's point), or the first character of it
// (yes/no, a character).
bool showsWritten(std::string_view shown, std::string_view written) {
  if (startsWithIgnoreCase(shown, written)) return false;
  // Covers the values that trq2 reduces to a single capital: Yes, shown as Y.
  if (shown.size() == 1 && !written.empty() && upperAscii(written[0]) == shown[0]) return false;
  return true;
}

std::string quotedIfSpaced(const std::string& value) {
  // Quotes make a blank at either end visible, which would be lost to the eye in a finding.
  if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) return "\"" + value + "\"";
  return value;
}

void checkBinkdKeys(SetupContext& c) {
  // KEEPCHAR is judged only when PREPENDPLUS is on, because without a prefix in the list its value
  // has no effect on the files of the file base. ERASECHAR concerns the report and the local
  // copies and is judged in either case.
  const Settings& cfg = c.session.settings;
  const std::string keep(1, cfg.keepChar);
  const std::string erase(1, cfg.eraseChar);
  if (!cfg.prependPlus)
    c.add(Verdict::Error, "binkd",
          "PREPENDPLUS=N: the files of the file base stand in the response list without a "
          "prefix, and binkd sends no line that lacks one");
  else if (cfg.keepChar == '-' || cfg.keepChar == '=')
    c.add(Verdict::Error, "binkd",
          "KEEPCHAR=" + keep + ": binkd erases every file it sends from the file base");
  else if (cfg.keepChar != '+')
    c.add(Verdict::Error, "binkd",
          "KEEPCHAR=" + keep + ": binkd sends only lines that begin with +, - or =, so it " +
              "sends none of the files of the file base");
  if (cfg.eraseChar == '+')
    c.add(Verdict::Warning, "binkd",
          "ERASECHAR=+: binkd keeps the report packets and the local copies after sending "
          "them, so they pile up");
  else if (cfg.eraseChar != '-' && cfg.eraseChar != '=')
    c.add(Verdict::Error, "binkd",
          "ERASECHAR=" + erase + ": binkd sends only lines that begin with +, - or =, so " +
              "it sends neither the report nor the local copies");
}

std::string argumentsText(int n) {
  return n == 1 ? std::string("one argument") : std::to_string(n) + " arguments";
}

// The number of arguments that the mailer gives trq2, against the mode of
// TRQ.CFG, by trq2's own test of the count.
void checkArgumentCount(SetupContext& c, const SetupInput& in) {
  const Settings& cfg = c.session.settings;
  // Where no exec line was followed there is no count, and the usual "trq2 *S" with its one
  // argument is assumed; the finding names that assumption as its source.
  const int given = in.argumentCount.value_or(1);
  const std::string from =
      in.argumentCount ? in.argumentsFrom : "binkd's usual exec line \"trq2 *S\"";
  const std::string mode = cfg.srifMode ? "SRIF=Y" : cfg.sameFile ? "SRIF=N, SAMEFILE=Y" : "SRIF=N";
  const bool fits = checkArguments(c.env, cfg, given);
  // checkArguments may print trq2's usage. It is thrown away, since the finding below tells the
  // same, and would otherwise be mixed with the output of a later step.
  c.env.takeConsole();
  const std::string wants = mode + ": trq2 wants " + argumentsText(argumentsWanted(cfg));
  if (fits)
    c.add(Verdict::Ok, "binkd",
          wants + (cfg.srifMode ? ", the SRIF file" : "") + ", and " + from + " gives it " +
              argumentsText(given));
  else
    c.add(Verdict::Error, "binkd",
          wants + (cfg.srifMode ? ", the SRIF file" : "") + ", but " + from + " gives it " +
              argumentsText(given) +
              ": every run prints trq2's usage and ends with exit code 1, and binkd sends "
              "nothing");
}

void checkNames(SetupContext& c) {
  const Settings& cfg = c.session.settings;
  // A name of exactly kPacketNameLength characters still fits and gives no warning.
  if (cfg.sysopName.size() > kPacketNameLength)
    c.add(Verdict::Warning, "report",
          "SYSOPNAME= has " + std::to_string(cfg.sysopName.size()) +
              " characters: the copy of the report is addressed to its first " +
              std::to_string(kPacketNameLength) + " (tossers reject names of 36 or more)");
  // A local address matters only for the report packet, so with REPORT=NEVER a zone of 0 is passed
  // over.
  if (reportWanted(cfg) && cfg.localAddress.zone == 0)
    c.add(Verdict::Warning, "report",
          "ADDRESS= is " + addressText(cfg.localAddress) +
              ": the report packet comes from no address of this system");
}

void checkSettings(SetupContext& c, const SetupInput& in) {
  const std::string& program = in.program;
  Session& s = c.session;
  std::map<std::string, std::string, std::less<>> written;  // key -> its last value as written
  // trq2's own loader does the reading, so the check sees the same values as a run would. The
  // callback notes each key as the file has it; a repeated key overwrites its entry, so the map
  // holds the last value and its size counts different keys, not lines.
  loadSettings(s.env, program, s.settings, s.programDir,
               [&](std::string_view key, std::string_view value) {
                 written[std::string(key)] = std::string(value);
               });
  // Taken before anything else can print, so that these lines are surely about TRQ.CFG.
  const std::string console = c.env.takeConsole();
  const std::string path = s.programDir + std::string(fileNames::kConfig);

  checkProgram(c, in);

  // The file is opened once more just to learn whether it can be read, as that decides how the
  // printed lines are judged below: as the loss of all settings, or as single lines passed over.
  auto file = c.env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  const bool read = file != nullptr;
  file.reset();
  if (read)
    c.about(Verdict::Ok, "TRQ.CFG",
            c.where(path) + ": " + std::to_string(written.size()) + " of the keys are set in it",
            path);
  for (const std::string& line : consoleLines(console)) {
    // Without TRQ.CFG trq2 runs on the defaults: command-line mode, C:\TS,
    // no lists, no log.
    if (!read)
      c.about(Verdict::Error, "TRQ.CFG",
              "trq2 prints \"" + line + "\" and runs on the defaults: " + c.where(path) +
                  c.whyUnreadable(path),
              path);
    else
      c.about(Verdict::Warning, "TRQ.CFG", "trq2 prints \"" + line + "\": the line is passed over",
              path);
  }
  if (std::optional<std::string> last = c.lineWithoutLineFeed(path))
    c.about(Verdict::Warning, "TRQ.CFG",
            "the last line has no line feed, and trq2 does not read it: " + *last, path);

  std::optional<std::string> tessaran = c.env.variable("TESSARAN");
  // Whether trq2 accepts the variable is asked of its own test, so a TESSARAN that is too long is
  // not named as the source of TSPATH.
  const bool fromTessaran = tessaranTaken(c.env).has_value();
  if (tessaran && tessaran->size() >= kTessaranLimit)
    c.add(Verdict::Warning, "environment",
          "TESSARAN has " + std::to_string(tessaran->size()) + " characters (" +
              std::to_string(kTessaranLimit) + " or more): trq2 passes it over");

  // Goes through the values in force, not through the lines of the file, so keys that were never
  // written appear as well, each with its source.
  for (const SettingInForce& v : settingsInForce(s.settings)) {
    std::string text = std::string(v.key) + quotedIfSpaced(v.value);
    auto it = written.find(v.key);
    std::string from = "TRQ.CFG";
    if (it == written.end()) {
      // A key missing from the file has its default, with one exception: TSPATH can come from
      // TESSARAN. If TRQ.CFG sets TSPATH, this branch is not reached and the file is named.
      from = v.key == "TSPATH=" && fromTessaran ? "TESSARAN" : "default";
      text += " (" + std::string(from == "default" ? "default" : "from TESSARAN") + ")";
    } else if (showsWritten(v.value, it->second)) {
      text += " (written: " + it->second + ")";
    }
    // The members carry the key, the value and its source separately, so they need not be picked
    // out of the text, which may hold quotes and remarks.
    c.add(Verdict::Ok, "setting", text).members = {
        {"key", std::string(v.key)}, {"value", v.value}, {"from", from}};
    static const char* const kPathKeys[] = {
        "MAGIC=", "TSPATH=", "LOGFILE=", "TRASHCAN=", "COPYLOCAL=", "CCPKTPATH="};
    for (const char* key : kPathKeys)
      if (v.key == key && !v.value.empty() && isRelative(v.value))
        c.add(c.relativeVerdict(), "setting",
              std::string(v.key) + v.value + " is relative: " + c.relativeText());
    // Looks at the value as written, because a space at its end is hard to see in the file and yet
    // becomes part of a path or a name.
    if (it != written.end() && !it->second.empty() && it->second.back() == ' ')
      c.add(Verdict::Warning, "setting",
            std::string(v.key) + " ends in spaces, which are part of the value: \"" + it->second +
                "\"");
  }
  checkBinkdKeys(c);
  checkArgumentCount(c, in);
  checkNames(c);
}

// ---- the tables

void checkTables(SetupContext& c) {
  Session& s = c.session;
  const Status allocated = allocateTables(s.settings, s.requests, s.matches, s.magics);
  // The message is already in the status that endedText quotes, so the printed copy is dropped.
  c.env.takeConsole();
  if (allocated.isOk()) return;
  c.add(Verdict::Error, "tables",
        endedText(allocated) + " (MAXFREQS=" + std::to_string(s.settings.maxFreqs) +
            ", MAXMATCHES=" + std::to_string(s.settings.maxMatches) +
            ", MAXMAGICS=" + std::to_string(s.settings.maxMagics) + ")");
  // The check goes on with what trq2 would have at the least.
  constexpr size_t kFallback = 256;
  // Just the tables without any room are replaced; one that was allocated keeps the size from the
  // settings. The limits quoted in the finding above are not changed by this.
  if (s.requests.capacity() == 0) (void)s.requests.allocate(kFallback);
  if (s.matches.capacity() == 0) (void)s.matches.allocate(kFallback);
  if (s.magics.capacity() == 0) (void)s.magics.allocate(kFallback);
}

// ---- the places trq2 writes

// A place that a run writes: a directory it makes files in, or a file that
// it appends to or rewrites and creates where it is missing.
struct WrittenPlace {
  // placesWritten fills this by position, and several neighbours are strings: changing the order
  // of the fields would put a path where a topic belongs without an error from the compiler.
  std::string topic;
  std::string path = {};  // as trq2 writes it
  bool directory = true;
  std::string consequence = {};  // what the run loses where it cannot write
  Verdict ifNot = Verdict::Error;
  std::string note = {};    // said of a directory that can be written
  std::string unused = {};  // not empty: the settings leave it unused, for this reason
};

// Every place that a run with the settings in force writes, in the order in
// which the run comes to it, and those that the settings leave unused. The
// one list of them: what the check judges and what a run writes.
std::vector<WrittenPlace> placesWritten(SetupContext& c, const SetupInput& in) {
  std::vector<WrittenPlace> places;
  // Names the field, so every other one keeps its default. A place with a reason in unused is
  // reported as it is and never looked at on the disk.
  auto unused = [&](const char* topic, const char* why) {
    places.push_back({.topic = topic, .unused = why});
  };
  const Settings& cfg = c.session.settings;
  const std::string& programDir = c.session.programDir;
  // The run's record and its lock files go to trq2's directory, or, where
  // the user cannot write that, to the directory of the report packet: TEMP,
  // else the current directory.
  const std::string recordConsequence =
      "trq2 can keep no record of its run (TRQ<pid>.RUN) and no lock files there, so nothing "
      "that a killed run leaves behind is ever removed";
  const host::PathStatus programStatus = c.env.pathStatus(programDir);
  // The same choice that a run makes: the program directory if it can be written, else TEMP, else
  // the current directory. The fallback place explains in both outcomes why it is used.
  if (programStatus.kind == host::PathKind::Directory && programStatus.writable) {
    places.push_back({"run record", programDir, true, recordConsequence});
  } else {
    const std::optional<std::string> recordTemp = c.env.variable("TEMP");
    // A TEMP that is set but empty leads to the root, not to the current directory; that one is
    // taken when TEMP is not set at all.
    places.push_back({"run record",
                      recordTemp ? (recordTemp->empty() ? std::string("\\") : *recordTemp) : "",
                      true,
                      recordConsequence + " (trq2's directory " + c.where(programDir) +
                          " cannot be written, so they would go here)",
                      Verdict::Error,
                      " (trq2's directory " + c.where(programDir) +
                          " cannot be written, so the run record and the lock files go here)"});
  }
  if (!in.responseListDirectory.empty())
    places.push_back({"response list", in.responseListDirectory, true,
                      "trq2 cannot create the response list and ends every run with "
                      "\"*** Error: response file ... can't be created ***\""});
  if (reportWanted(cfg)) {
    // Without TEMP the packet is written in the current directory; a TEMP
    // too long for the packet's path is told by checkReportFiles.
    std::optional<std::string> temp = c.env.variable("TEMP");
    // The number in the packet's name does not change its length, so 0 serves for measuring. If
    // the path is too long, no place is added here, because no packet would be written to it.
    const size_t pathLength = tempPacketPath(temp.value_or(""), 0).size();
    if (!temp)
      places.push_back({"TEMP", "", true, "no report packet can be written there"});
    else if (pathLength <= decltype(RunFiles::packetPath)::capacity)
      places.push_back(
          {"TEMP", temp->empty() ? std::string("\\") : *temp, true,
           "no report packet can be written there (trq2 prints \"" +
               withoutLineFeed(reportPacketWarning(tempPacketPath(*temp, c.env.now()))) + "\")"});
  }
  if (cfg.copyLocalDir.empty())
    unused("COPYLOCAL=", "not set: files are sent from their areas");
  else
    places.push_back(
        {"COPYLOCAL=", cfg.copyLocalDir.str(), true,
         "files of areas that ask for local copies are sent from their areas",
         c.anyCopyLocalArea ? Verdict::Error : Verdict::Warning,
         c.anyCopyLocalArea ? "" : " (no area with files in the index asks for copies)"});
  // The order of the tests picks the reason that is shown: a directory that is not set is named as
  // such even when REPORT=NEVER would leave it unused anyway.
  if (cfg.ccPacketDir.empty())
    unused("CCPKTPATH=", "not set: no copy of the report");
  else if (!reportWanted(cfg))
    unused("CCPKTPATH=", "not used: REPORT=NEVER");
  else
    places.push_back(
        {"CCPKTPATH=", cfg.ccPacketDir.str(), true, "the copy of the report is not written"});
  if (cfg.logFilePath.empty())
    unused("LOGFILE=", "not set: no activity log");
  else
    places.push_back({"LOGFILE=", cfg.logFilePath.str(), false,
                      "trq2 prints \"WARNING: can't write to logfile " + cfg.logFilePath.str() +
                          "\" and runs without its log"});
  // The log of downloads and the daily totals are files, so directory is false for them: a missing
  // one is no fault as long as it can be created.
  if (!cfg.updateCounters)
    unused("DOWNLOAD.LOG", "not written: UPDATECOUNTERS=N");
  else
    places.push_back({"DOWNLOAD.LOG", cfg.bbsDir.str() + std::string(fileNames::kDownloadLog),
                      false, "the downloads are not counted"});
  if (!cfg.avoidMulti)
    unused("TRQTODAY.DAT", "not used: AVOIDMULTI=N");
  else
    places.push_back({"TRQTODAY.DAT", programDir + std::string(fileNames::kDailyTotals), false,
                      "the limits count each session alone, not the day's"});
  return places;
}

// Whether the user trq2 runs as can write at the place.
void checkPlace(SetupContext& c, const WrittenPlace& p) {
  const std::string& path = p.path;
  const host::PathStatus st = c.env.pathStatus(path);
  const std::string shown =
      path.empty() ? "the current directory, " + c.where(path) : c.where(path);
  // Puts together a failure from the place, what is wrong with it, what the run loses and the
  // detailed reason. The verdict comes from the place, since some losses matter less than others.
  auto fails = [&](const std::string& what, const std::string& why) {
    c.about(p.ifNot, p.topic, shown + (what.empty() ? "" : " " + what) + ": " + p.consequence + why,
            path);
  };
  // The order of the tests matters. An unmapped drive comes first, and its words are left empty
  // because the shown path already explains it. Then the kind is tested before the right to write,
  // so that a file in place of a directory is called that. For a missing file, writable means that
  // it can be created.
  if (!unmappedDrive(c.env, path).empty())
    fails("", "");
  else if (p.directory && st.kind != host::PathKind::Directory)
    fails(kindText(st.kind), "");
  else if (p.directory && !st.writable)
    fails("cannot be written", c.whyUnwritable(path, true));
  else if (p.directory)
    c.about(Verdict::Ok, p.topic, shown + ": a writable directory" + p.note, path);
  else if (st.kind == host::PathKind::File && st.writable)
    c.about(Verdict::Ok, p.topic, shown + ": present and writable", path);
  else if (st.kind == host::PathKind::Missing && st.writable)
    c.about(Verdict::Ok, p.topic, shown + ": not there yet; trq2 creates it", path);
  else if (st.kind == host::PathKind::Missing)
    fails("cannot be created", c.whyUnwritable(path, false));
  else if (st.kind == host::PathKind::File)
    fails("cannot be written", c.whyUnwritable(path, false));
  else
    fails(kindText(st.kind), "");
}

// TRQ.TPL, and a TEMP that cannot hold a packet's path.
void checkReportFiles(SetupContext& c) {
  const Settings& cfg = c.session.settings;
  const std::string templatePath = c.session.programDir + std::string(fileNames::kTemplate);
  if (!reportWanted(cfg)) {
    // Both topics are still reported when no report is wanted, so that a reader who looks for them
    // finds the reason.
    c.add(Verdict::Ok, "TRQ.TPL", "not used: REPORT=NEVER");
    c.add(Verdict::Ok, "TEMP", "not used: REPORT=NEVER");
    return;
  }
  auto file = c.env.open(templatePath, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (file)
    c.about(Verdict::Ok, "TRQ.TPL", c.where(templatePath) + ": readable", templatePath);
  else
    c.about(Verdict::Error, "TRQ.TPL",
            c.where(templatePath) +
                " cannot be read: trq2 sends no report (it prints \"Warning: "
                "template file " +
                templatePath + " not found\")" + c.whyUnreadable(templatePath),
            templatePath);
  // Closed here, as the file was opened only to see whether it can be read.
  file.reset();

  std::optional<std::string> temp = c.env.variable("TEMP");
  if (!temp) {
    c.add(Verdict::Warning, "TEMP",
          "TEMP is not set: the report packet is written in the mailer's current directory");
    return;
  }
  // An empty TEMP is left out, because it stands for the root directory although isRelative would
  // count it as relative.
  if (!temp->empty() && isRelative(*temp))
    c.add(c.relativeVerdict(), "TEMP", "TEMP=" + *temp + " is relative: " + c.relativeText());
  // Every packet name has the same length: the path of any number tells.
  const size_t pathLength = tempPacketPath(*temp, 0).size();
  // A path of exactly the capacity still fits. placesWritten uses the opposite test, so a TEMP is
  // either judged as a place to write or reported here as too long, never both.
  if (pathLength > decltype(RunFiles::packetPath)::capacity)
    c.about(Verdict::Error, "TEMP",
            "TEMP=" + *temp + " is too long: the packet's path would have " +
                std::to_string(pathLength) + " characters, more than " +
                std::to_string(decltype(RunFiles::packetPath)::capacity) +
                ", and no report is sent",
            temp->empty() ? std::string("\\") : *temp);
}

void checkWrittenFiles(SetupContext& c, const SetupInput& in) {
  checkReportFiles(c);
  // The places come in the order in which a run reaches them, and the findings keep that order.
  for (const WrittenPlace& p : placesWritten(c, in)) {
    if (p.unused.empty())
      checkPlace(c, p);
    else
      c.add(Verdict::Ok, p.topic, p.unused);
  }
}

// Where the mailer's working directory is not known, a fault found in a
// relative path may be none from the mailer's: it is told, not counted.
void judgedFromHere(SetupContext& c, size_t first) {
  // With a known directory the relative paths were judged from the right place, and every error
  // stands.
  if (!c.mailerDirectory.empty()) return;
  std::vector<Finding>& all = c.out.all();
  for (size_t i = first; i < all.size(); ++i) {
    Finding& f = all[i];
    // Limited to findings that carry a path, and a relative one: an absolute path means the same
    // from any directory. The empty path is included, as it is the current directory itself.
    if (f.verdict == Verdict::Error && f.path && isRelative(*f.path)) {
      f.verdict = Verdict::Warning;
      f.text += " (judged from this check's own directory; --cwd DIR names the mailer's)";
    }
  }
}

}  // namespace

void checkSetup(CheckEnv& env, const SetupInput& input, Findings& out) {
  Session session(env);
  SetupContext c{env, session, out};
  c.mailerDirectory = input.mailerDirectory;
  // The list may already hold findings of earlier steps. Remembering its length keeps the last
  // pass from changing their verdicts.
  const size_t first = out.all().size();
  checkEnvironment(c, input);
  // Has to precede all that follows: the tables are sized by MAXFREQS, MAXMATCHES and MAXMAGICS,
  // and the written places depend on the directories and switches it loads.
  checkSettings(c, input);
  checkTables(c);
  checkTrashcanList(c);
  checkMagicList(c);
  checkFileBase(c);
  // Comes after the file base because the verdict on COPYLOCAL depends on anyCopyLocalArea, which
  // must be settled by then.
  checkWrittenFiles(c, input);
  // Must stay last, since it rewrites findings that the steps above have added.
  judgedFromHere(c, first);
}

}  // namespace trq::check
