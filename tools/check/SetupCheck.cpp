/*
 * Checks a whole trq2 setup and holds the helpers that its parts share. checkSetup builds one
 * Session and one SetupContext and passes the context from part to part; the parts run trq2's own
 * code where they can, add findings, and leave in the session what later parts read. After the
 * environment come the settings, the tables, the two lists, the file base and last the files trq2
 * writes. What trq2 prints, and the exit code it would end with, are caught through the CheckEnv
 * and become the text of findings.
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
  // The reference from add stays good here because no other finding is added before the return.
  // hostPath is left empty when the Env knows no place for the path, which the JSON form shows as
  // null.
  Finding& f = add(verdict, std::move(topic), std::move(text));
  f.path = std::string(path);
  f.hostPath = env.hostPath(path);
  return f;
}

// Shows a path as trq2 writes it, with its place on this host behind it: C:\TS found at /srv/ts
// becomes "C:\TS (/srv/ts)". When both texts are the same, apart from separators at the end, the
// path stands alone. Without a place on the host, the brackets hold the reason instead.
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
  if (*host == text || *host == bare) return text;
  return text + " (" + *host + ")";
}

// Returns the text after the last line feed, or nothing when there is none or the file cannot be
// opened. It relies on readLine leaving an unfinished line in `line` when it returns false, so the
// string must not be cleared after the loop.
std::optional<std::string> SetupContext::lineWithoutLineFeed(std::string_view path) {
  auto file = env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) return std::nullopt;
  TextReader in(*file);
  std::string line;
  while (readLine(in, line)) {
  }
  if (line.empty()) return std::nullopt;
  return line;
}

// An empty result means only that no unmapped drive is to blame: the path has no drive letter, or
// the host has a place for it. It does not say that the path exists, so callers ask pathStatus as
// well.
std::string unmappedDrive(CheckEnv& env, std::string_view path) {
  std::optional<char> drive = host::driveLetter(path);
  if (!drive || env.hostPath(path)) return {};
  const std::string variable = host::driveVariable(*drive);
  return std::string("drive ") + *drive + ": is not mapped: " + variable + " is not set";
}

// A path with a drive letter counts as not relative, whatever follows the letter. An empty path
// counts as relative, so the callers test for an empty value first.
bool isRelative(std::string_view path) {
  return !host::driveLetter(path) && (path.empty() || !isPathSeparator(path[0]));
}

// Splits at line feeds and drops empty lines; a last line without a line feed is kept. "a\n\nb"
// gives "a" and "b": the second line feed is found at start itself, so nothing is pushed for it.
std::vector<std::string> consoleLines(const std::string& console) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    if (end > start) lines.push_back(console.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Takes the first console line that begins with the error mark, since other output may stand
// before it. rfind with position 0 can match only at the start, which makes it a test for a
// prefix.
std::string endedText(int code, const std::string& console) {
  std::string message;
  for (const std::string& line : consoleLines(console))
    if (line.rfind("*** Error: ", 0) == 0) {
      message = line;
      break;
    }
  if (message.empty()) message = "(no message)";
  return "trq2 ends with exit code " + std::to_string(code) + ": " + message;
}

namespace {

bool reportWanted(const Settings& cfg) {
  return cfg.reportMode != ReportMode::ReportNever;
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
  // Both variables are only shown here. Whether their values can be used is judged later, TESSARAN
  // in checkSettings and TEMP in checkReportFiles.
  for (const char* name : {"TESSARAN", "TEMP"}) {
    std::optional<std::string> value = c.env.variable(name);
    c.add(Verdict::Ok, "environment",
          value ? std::string(name) + "=" + *value : std::string(name) + " is not set");
  }
  bool cMapped = false;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string variable = host::driveVariable(drive);
    std::optional<std::string> mapped = c.env.variable(variable);
    // A variable that is set but empty counts as not set, so such a drive gets no finding of its
    // own.
    if (!mapped || mapped->empty()) continue;
    // Noted before the directory is looked at: a drive C mapped to a wrong place gets that error
    // alone, without the line below about its default.
    if (drive == 'C') cMapped = true;
    const std::string root = std::string(1, drive) + ":\\";
    const host::PathStatus st = c.env.pathStatus(root);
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

void checkProgram(SetupContext& c, const std::string& program) {
  // Uses the session's programDir, so it must run after loadSettings. The directory is named in
  // the finding even when the program itself is missing, because it tells where the other files
  // are looked for.
  const host::PathStatus st = c.env.pathStatus(program);
  const std::string dir = c.session.programDir.empty() ? std::string("the current directory")
                                                       : c.where(c.session.programDir);
  const std::string reads = ": reads TRQ.CFG and TRQ.TPL, and keeps TRQTODAY.DAT, in " + dir;
  if (st.kind == host::PathKind::File)
    c.about(Verdict::Ok, "program", c.where(program) + reads, program);
  else
    c.about(
        Verdict::Error, "program",
        c.where(program) + " " + kindText(st.kind) + ": the mailer cannot start trq2 there" + reads,
        program);
}

// ---- TRQ.CFG and the values in force

// Whether what trq2 shows for a value says more than what the line said:
// not when it is the written text, or the written text completed (a
// directory's backslash, an address's point), or the first character of it
// (yes/no, a character).
bool showsWritten(std::string_view shown, std::string_view written) {
  // A shown "C:\TS\" for a written "c:\ts" begins with the written text, and a shown "Y" for "yes"
  // is its first letter: neither needs a note. A shown "256" for a written "9999" gives true, and
  // the setting's line then carries both.
  if (startsWithIgnoreCase(shown, written)) return false;
  if (shown.size() == 1 && !written.empty() && upperAscii(written[0]) == shown[0]) return false;
  return true;
}

// Blanks at either end would be lost to the eye in a line of text, so only such a value is put in
// quotes.
std::string quotedIfSpaced(const std::string& value) {
  if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) return "\"" + value + "\"";
  return value;
}

// The erase character is judged apart from the keep character, so one run can report both.
// KEEPCHAR matters only when the prefix is written at all, which is why PREPENDPLUS=N comes first
// in its chain and hides the tests of the character.
void checkBinkdKeys(SetupContext& c) {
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
          "KEEPCHAR=" + keep + ": binkd sends only lines that begin with +, - or =, so none of " +
              "the files of the file base");
  if (cfg.eraseChar == '+')
    c.add(Verdict::Warning, "binkd",
          "ERASECHAR=+: binkd keeps the report packets and the local copies after sending "
          "them, so they pile up");
  else if (cfg.eraseChar != '-' && cfg.eraseChar != '=')
    c.add(Verdict::Error, "binkd",
          "ERASECHAR=" + erase + ": binkd sends only lines that begin with +, - or =, so " +
              "neither the report nor the local copies");
  // The number of arguments named in the warning follows SAMEFILE's setting in force: 4 when
  // sameFile is set, otherwise 5.
  if (!cfg.srifMode)
    c.add(Verdict::Warning, "binkd",
          std::string("SRIF=N: trq2 wants ") + (cfg.sameFile ? "4" : "5") +
              " arguments; binkd's exec \"trq2 *S\" passes one, the SRIF file, and trq2 then "
              "prints its usage and answers nothing");
}

void checkNames(SetupContext& c) {
  const Settings& cfg = c.session.settings;
  // A name of exactly kPacketNameLength characters still fits; the warning begins with one more.
  if (cfg.sysopName.size() > kPacketNameLength)
    c.add(Verdict::Warning, "report",
          "SYSOPNAME= has " + std::to_string(cfg.sysopName.size()) +
              " characters: the copy of the report is addressed to its first " +
              std::to_string(kPacketNameLength) + " (tossers reject names of 36 or more)");
  // Zone 0 is taken as the mark of an address that was not given. It matters only when a report
  // can be sent, so REPORT=NEVER silences this warning.
  if (reportWanted(cfg) && cfg.localAddress.zone == 0)
    c.add(Verdict::Warning, "report",
          "ADDRESS= is " + addressText(cfg.localAddress) +
              ": the report packet comes from no address of this system");
}

void checkSettings(SetupContext& c, const std::string& program) {
  Session& s = c.session;
  // std::less<> lets the map be searched with a key of another string type without building a
  // std::string for each search.
  std::map<std::string, std::string, std::less<>> written;  // key -> its last value as written
  // The callback hears each key as it is read. A key given twice overwrites its entry, so the map
  // holds the last value, and its size counts different keys, not lines.
  loadSettings(s, program, [&](std::string_view key, std::string_view value) {
    written[std::string(key)] = std::string(value);
  });
  // Taken right after the load, so that the text holds only what loadSettings printed and none of
  // it is laid to a later part.
  const std::string console = c.env.takeConsole();
  const std::string path = s.programDir + std::string(fileNames::kConfig);

  checkProgram(c, program);

  // Opened only to learn whether it can be read: the answer decides whether the console lines
  // below are errors about the file or warnings about single lines in it. It is closed again
  // before lineWithoutLineFeed opens the same path.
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
              "trq2 prints \"" + line + "\" and runs on the defaults: " + c.where(path), path);
    else
      c.about(Verdict::Warning, "TRQ.CFG", "trq2 prints \"" + line + "\": the line is passed over",
              path);
  }
  if (std::optional<std::string> last = c.lineWithoutLineFeed(path))
    c.about(Verdict::Warning, "TRQ.CFG",
            "the last line has no line feed, and trq2 does not read it: " + *last, path);

  std::optional<std::string> tessaran = c.env.variable("TESSARAN");
  // The raw variable and tessaranTaken answer different questions: the first gives the length for
  // the warning, the second says whether trq2 uses the value, and so whether it may be named as a
  // source below.
  const bool fromTessaran = tessaranTaken(c.env).has_value();
  if (tessaran && tessaran->size() >= kTessaranLimit)
    c.add(Verdict::Warning, "environment",
          "TESSARAN has " + std::to_string(tessaran->size()) + " characters (" +
              std::to_string(kTessaranLimit) + " or more): trq2 passes it over");

  for (const SettingInForce& v : settingsInForce(s.settings)) {
    std::string text = std::string(v.key) + quotedIfSpaced(v.value);
    auto it = written.find(v.key);
    std::string from = "TRQ.CFG";
    // A key missing from the file has its default, except TSPATH=, which may come from TESSARAN. A
    // key that the file does set is credited to TRQ.CFG even when the environment has a value too.
    if (it == written.end()) {
      from = v.key == "TSPATH=" && fromTessaran ? "TESSARAN" : "default";
      text += " (" + std::string(from == "default" ? "default" : "from TESSARAN") + ")";
    } else if (showsWritten(v.value, it->second)) {
      text += " (written: " + it->second + ")";
    }
    // The members keep key, value and source apart, without the quotes and notes that the text
    // carries, so a script need not take the text to pieces. They are assigned at once, while the
    // reference from add is still good.
    c.add(Verdict::Ok, "setting", text).members = {
        {"key", std::string(v.key)}, {"value", v.value}, {"from", from}};
    static const char* const kPathKeys[] = {
        "MAGIC=", "TSPATH=", "LOGFILE=", "TRASHCAN=", "COPYLOCAL=", "CCPKTPATH="};
    for (const char* key : kPathKeys)
      if (v.key == key && !v.value.empty() && isRelative(v.value))
        c.add(Verdict::Warning, "setting",
              std::string(v.key) + v.value +
                  " is relative: trq2 takes it from the mailer's current directory, which this "
                  "check does not know");
    // The text as written is tested, not the value in force, since spaces at the end of a line are
    // easily overlooked in the file.
    if (it != written.end() && !it->second.empty() && it->second.back() == ' ')
      c.add(Verdict::Warning, "setting",
            std::string(v.key) + " ends in spaces, which are part of the value: \"" + it->second +
                "\"");
  }
  checkBinkdKeys(c);
  checkNames(c);
}

// ---- the tables

void checkTables(SetupContext& c) {
  Session& s = c.session;
  // guarded returns the exit code when allocateTables ends the run, and nothing when it comes back
  // normally. The console is taken in both cases, so no text is left over for the next part.
  std::optional<int> ended = c.env.guarded([&] { allocateTables(s); });
  const std::string console = c.env.takeConsole();
  if (!ended) return;
  c.add(Verdict::Error, "tables",
        endedText(*ended, console) + " (MAXFREQS=" + std::to_string(s.settings.maxFreqs) +
            ", MAXMATCHES=" + std::to_string(s.settings.maxMatches) +
            ", MAXMAGICS=" + std::to_string(s.settings.maxMagics) + ")");
  // The check goes on with what trq2 would have at the least.
  constexpr size_t kFallback = 256;
  // Only a table without any room gets the fallback; one that was allocated before the failure
  // keeps its size. checkMagicList needs this, since it reads the list into the session's magics
  // table.
  if (s.requests.capacity() == 0) (void)s.requests.allocate(kFallback);
  if (s.matches.capacity() == 0) (void)s.matches.allocate(kFallback);
  if (s.magics.capacity() == 0) (void)s.magics.allocate(kFallback);
}

// ---- the files trq2 writes

// A directory that trq2 writes files into.
void checkDirectory(SetupContext& c, const std::string& topic, const std::string& dir,
                    Verdict ifNot, const std::string& consequence, const std::string& note = {}) {
  // ifNot is the verdict for every way to fail, and the consequence is added to each of those
  // texts. The unmapped drive is asked for first, because where() then already gives the reason
  // and kindText would add a second, less exact one.
  const host::PathStatus st = c.env.pathStatus(dir);
  const std::string why = unmappedDrive(c.env, dir);
  if (!why.empty())
    c.about(ifNot, topic, c.where(dir) + ": " + consequence, dir);
  else if (st.kind != host::PathKind::Directory)
    c.about(ifNot, topic, c.where(dir) + " " + kindText(st.kind) + ": " + consequence, dir);
  else if (!st.writable)
    c.about(ifNot, topic, c.where(dir) + " cannot be written: " + consequence, dir);
  else
    c.about(Verdict::Ok, topic, c.where(dir) + ": a writable directory" + note, dir);
}

// A file that trq2 appends to or rewrites, creating it when it is missing.
void checkWrittenFile(SetupContext& c, const std::string& topic, const std::string& path,
                      const std::string& consequence) {
  // For a missing file, writable tells whether it could be created. Missing and writable is
  // therefore fine, while missing and not writable points to the directory. Failures are warnings
  // here, as trq2 goes on without the file.
  const host::PathStatus st = c.env.pathStatus(path);
  const std::string why = unmappedDrive(c.env, path);
  if (!why.empty())
    c.about(Verdict::Warning, topic, c.where(path) + ": " + consequence, path);
  else if (st.kind == host::PathKind::File && st.writable)
    c.about(Verdict::Ok, topic, c.where(path) + ": present and writable", path);
  else if (st.kind == host::PathKind::Missing && st.writable)
    c.about(Verdict::Ok, topic, c.where(path) + ": not there yet; trq2 creates it", path);
  else if (st.kind == host::PathKind::Missing)
    c.about(Verdict::Warning, topic,
            c.where(path) +
                " cannot be created (its directory is missing or not writable): " + consequence,
            path);
  else if (st.kind == host::PathKind::File)
    c.about(Verdict::Warning, topic, c.where(path) + " cannot be written: " + consequence, path);
  else
    c.about(Verdict::Warning, topic, c.where(path) + " " + kindText(st.kind) + ": " + consequence,
            path);
}

void checkReportFiles(SetupContext& c) {
  const Settings& cfg = c.session.settings;
  const std::string templatePath = c.session.programDir + std::string(fileNames::kTemplate);
  // Without a report neither the template nor TEMP is used, so both are told as such and not
  // looked at; a missing template would otherwise count as an error.
  if (!reportWanted(cfg)) {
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
                templatePath + " not found\")",
            templatePath);
  file.reset();

  std::optional<std::string> temp = c.env.variable("TEMP");
  // Unset and empty are different cases: without TEMP the packet goes to the current directory,
  // while an empty TEMP stands for the root, the "\" chosen below.
  if (!temp) {
    c.add(Verdict::Warning, "TEMP",
          "TEMP is not set: the report packet is written in the mailer's current directory");
    return;
  }
  if (!temp->empty() && isRelative(*temp))
    c.add(Verdict::Warning, "TEMP",
          "TEMP=" + *temp +
              " is relative: trq2 takes it from the mailer's current directory, which this "
              "check does not know");
  // Every packet name has the same length: the path of any number tells.
  const std::string dir = temp->empty() ? std::string("\\") : *temp;
  // The value goes in as it stands, even when empty, so the length is that of the path trq2 would
  // build. The number 0 serves as well as any other.
  const size_t pathLength = tempPacketPath(*temp, 0).size();
  // Tested before the directory, because a path that does not fit rules out the report even when
  // the directory exists and is writable. A path of exactly the capacity still fits.
  if (pathLength > decltype(Session::packetPath)::capacity)
    c.about(Verdict::Error, "TEMP",
            "TEMP=" + *temp + " is too long: the packet's path would have " +
                std::to_string(pathLength) + " characters, more than " +
                std::to_string(decltype(Session::packetPath)::capacity) + ", and no report is sent",
            dir);
  else
    checkDirectory(c, "TEMP", dir, Verdict::Error, "no report packet can be written there");
}

// Runs after checkFileBase, which sets anyCopyLocalArea; earlier, the note about COPYLOCAL= would
// claim that no area asks for copies. An option that is switched off gives an OK finding, and its
// file or directory is not looked at.
void checkWrittenFiles(SetupContext& c) {
  const Settings& cfg = c.session.settings;
  checkReportFiles(c);
  if (cfg.copyLocalDir.empty())
    c.add(Verdict::Ok, "COPYLOCAL=", "not set: files are sent from their areas");
  else
    checkDirectory(c, "COPYLOCAL=", cfg.copyLocalDir.str(), Verdict::Warning,
                   "files of areas that ask for local copies are sent from their areas",
                   c.anyCopyLocalArea ? "" : " (no area with files in the index asks for copies)");
  if (cfg.ccPacketDir.empty())
    c.add(Verdict::Ok, "CCPKTPATH=", "not set: no copy of the report");
  else if (!reportWanted(cfg))
    c.add(Verdict::Ok, "CCPKTPATH=", "not used: REPORT=NEVER");
  else
    checkDirectory(c, "CCPKTPATH=", cfg.ccPacketDir.str(), Verdict::Warning,
                   "the copy of the report is not written");
  // The log's path is optional, unlike the two files below, whose paths are made from the BBS
  // directory and the program's directory and which are switched by settings of their own.
  if (cfg.logFilePath.empty())
    c.add(Verdict::Ok, "LOGFILE=", "not set: no activity log");
  else
    checkWrittenFile(c, "LOGFILE=", cfg.logFilePath.str(),
                     "trq2 prints \"WARNING: can't write to logfile " + cfg.logFilePath.str() +
                         "\" and runs without its log");
  const std::string downloadLog = cfg.bbsDir.str() + std::string(fileNames::kDownloadLog);
  if (!cfg.updateCounters)
    c.add(Verdict::Ok, "DOWNLOAD.LOG", "not written: UPDATECOUNTERS=N");
  else
    checkWrittenFile(c, "DOWNLOAD.LOG", downloadLog, "the downloads are not counted");
  const std::string daily = c.session.programDir + std::string(fileNames::kDailyTotals);
  if (!cfg.avoidMulti)
    c.add(Verdict::Ok, "TRQTODAY.DAT", "not used: AVOIDMULTI=N");
  else
    checkWrittenFile(c, "TRQTODAY.DAT", daily,
                     "the limits count each session alone, not the day's");
}

}  // namespace

void checkSetup(CheckEnv& env, const SetupInput& input, Findings& out) {
  // The session must outlive the context, which is used by every part below. The order of the
  // calls matters: the lists and the file base need the settings, and the magic list also needs
  // the tables.
  Session session(env);
  SetupContext c{env, session, out};
  checkEnvironment(c, input);
  checkSettings(c, input.program);
  checkTables(c);
  checkTrashcanList(c);
  checkMagicList(c);
  checkFileBase(c);
  checkWrittenFiles(c);
}

}  // namespace trq::check
