/*
 * Builds the settings in layers: defaults, then the environment variable, then the lines of
 * TRQ.CFG, and last the values derived from these. One table of keys serves both directions: its
 * store functions turn the text of a line into a setting, its show functions turn a setting back
 * into text for settingsInForce. An unknown key or a missing file costs only a console warning,
 * and the run goes on with what the settings hold by then.
 */
#include "session/Configuration.h"

#include <cstdint>
#include <memory>

#include "session/Console.h"
#include "session/FileNames.h"
#include "session/LineReader.h"

namespace trq {

namespace {

// A directory ends with a backslash: one is appended unless the value ends
// with a backslash or a slash. A value that fills the field is cut by one
// character first, so that the backslash always fits.
template <size_t N>
void completeDirectory(Text<N>& dir) {
  // The empty test comes first because back() needs a character. An empty value goes on and
  // becomes a lone backslash.
  if (!dir.empty() && isPathSeparator(dir.back())) return;
  if (dir.size() == N) dir = dir.view().substr(0, N - 1);
  dir.append("\\");
}

// A number of TRQ.CFG. A value beyond the signed 32-bit range is held at the
// nearest end of it, so that a huge limit never turns into a small or a
// negative one.
int32_t readNumber(std::string_view text) {
  return readDecimal<int32_t>(text, Overflow::Saturate).value;
}

// Only the first character counts, in either case: "yes" and "Y" are true; an empty value, "1" or
// " Y" with a leading blank is false.
bool readYesNo(std::string_view value) {
  return !value.empty() && upperAscii(value[0]) == 'Y';
}

char readCharacter(std::string_view value) {
  return value.empty() ? '\0' : value[0];
}

// Decided by the first letter alone, so "errors" and "E" are the same. An empty or unknown value
// falls back to ReportAlways.
ReportMode readReport(std::string_view value) {
  char first = value.empty() ? '\0' : upperAscii(value[0]);
  if (first == 'E') return ReportMode::ReportOnErrors;
  if (first == 'N') return ReportMode::ReportNever;
  return ReportMode::ReportAlways;
}

// A table size is at least 1: 0 and negative numbers become 1.
int32_t readCapacity(std::string_view value) {
  int32_t n = readNumber(value);
  return n < 1 ? 1 : n;
}

using Store = void (*)(Settings&, std::string_view);
using Show = std::string (*)(const Settings&);

struct Key {
  const char* key;  // with its '='
  // The view points into the line buffer, which the next line overwrites, so a store function must
  // copy what it keeps.
  Store store;
  Show show;  // the value in force
};

std::string showYesNo(bool value) {
  return value ? "Y" : "N";
}

// The character 0 stands for an unset character and shows as an empty text, not as a string
// holding one NUL.
std::string showCharacter(char c) {
  return c == '\0' ? std::string() : std::string(1, c);
}

std::string showReport(ReportMode mode) {
  switch (mode) {
    case ReportMode::ReportAlways:
      return "ALWAYS";
    case ReportMode::ReportOnErrors:
      return "ERRORS";
    case ReportMode::ReportNever:
      return "NEVER";
  }
  // Reached only by a value outside the three modes; it shows as the mode that readReport falls
  // back to.
  return "ALWAYS";
}

// Indexes into the limit arrays, which hold one element per caller class.
constexpr int kUnsecure = int(CallerClass::Unsecure);
constexpr int kSecure = int(CallerClass::Secure);

// In the order in which a line is compared against them.
const Key kKeys[] = {
    {"SYSOPNAME=", [](Settings& c, std::string_view v) { c.sysopName = v; },
     [](const Settings& c) { return c.sysopName.str(); }},
    {"ADDRESS=", [](Settings& c, std::string_view v) { parseAddress(v, c.localAddress); },
     [](const Settings& c) { return addressText(c.localAddress); }},
    {"MAGIC=", [](Settings& c, std::string_view v) { c.magicListPath = v; },
     [](const Settings& c) { return c.magicListPath.str(); }},
    {"TSPATH=", [](Settings& c, std::string_view v) { c.bbsDir = v; },
     [](const Settings& c) { return c.bbsDir.str(); }},
    {"LOGFILE=", [](Settings& c, std::string_view v) { c.logFilePath = v; },
     [](const Settings& c) { return c.logFilePath.str(); }},
    {"TRASHCAN=", [](Settings& c, std::string_view v) { c.trashcanPath = v; },
     [](const Settings& c) { return c.trashcanPath.str(); }},
    {"MAXFILES=", [](Settings& c, std::string_view v) { c.maxFiles[kUnsecure] = readNumber(v); },
     [](const Settings& c) { return std::to_string(c.maxFiles[kUnsecure]); }},
    {"MAXKB=", [](Settings& c, std::string_view v) { c.maxKB[kUnsecure] = readNumber(v); },
     [](const Settings& c) { return std::to_string(c.maxKB[kUnsecure]); }},
    {"MAXLEVEL=", [](Settings& c, std::string_view v) { c.maxLevel[kUnsecure] = readNumber(v); },
     [](const Settings& c) { return std::to_string(c.maxLevel[kUnsecure]); }},
    {"MAXFILES_SECURE=",
     [](Settings& c, std::string_view v) { c.maxFiles[kSecure] = readNumber(v); },
     [](const Settings& c) { return std::to_string(c.maxFiles[kSecure]); }},
    {"MAXKB_SECURE=", [](Settings& c, std::string_view v) { c.maxKB[kSecure] = readNumber(v); },
     [](const Settings& c) { return std::to_string(c.maxKB[kSecure]); }},
    {"MAXLEVEL_SECURE=",
     [](Settings& c, std::string_view v) { c.maxLevel[kSecure] = readNumber(v); },
     [](const Settings& c) { return std::to_string(c.maxLevel[kSecure]); }},
    {"FREEFILES=", [](Settings& c, std::string_view v) { c.freeFiles = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.freeFiles); }},
    {"FREEMAGIC=", [](Settings& c, std::string_view v) { c.freeMagic = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.freeMagic); }},
    {"CHECKEXTENSION=", [](Settings& c, std::string_view v) { c.checkExtension = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.checkExtension); }},
    {"SENDDUPENAME=", [](Settings& c, std::string_view v) { c.sendDupeName = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.sendDupeName); }},
    {"COPYLOCAL=",
     [](Settings& c, std::string_view v) {
       // Completed at once, as this directory comes only from its key or the default; bbsDir has a
       // further source and waits for completeSettings.
       c.copyLocalDir = v;
       completeDirectory(c.copyLocalDir);
     },
     [](const Settings& c) { return c.copyLocalDir.str(); }},
    {"CCPKTPATH=",
     [](Settings& c, std::string_view v) {
       c.ccPacketDir = v;
       completeDirectory(c.ccPacketDir);
     },
     [](const Settings& c) { return c.ccPacketDir.str(); }},
    {"UPDATECOUNTERS=", [](Settings& c, std::string_view v) { c.updateCounters = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.updateCounters); }},
    {"PREPENDPLUS=", [](Settings& c, std::string_view v) { c.prependPlus = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.prependPlus); }},
    {"KEEPCHAR=", [](Settings& c, std::string_view v) { c.keepChar = readCharacter(v); },
     [](const Settings& c) { return showCharacter(c.keepChar); }},
    {"ERASECHAR=", [](Settings& c, std::string_view v) { c.eraseChar = readCharacter(v); },
     [](const Settings& c) { return showCharacter(c.eraseChar); }},
    {"SAMEFILE=", [](Settings& c, std::string_view v) { c.sameFile = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.sameFile); }},
    {"REPORT=", [](Settings& c, std::string_view v) { c.reportMode = readReport(v); },
     [](const Settings& c) { return showReport(c.reportMode); }},
    {"SRIF=", [](Settings& c, std::string_view v) { c.srifMode = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.srifMode); }},
    {"AVOIDMULTI=", [](Settings& c, std::string_view v) { c.avoidMulti = readYesNo(v); },
     [](const Settings& c) { return showYesNo(c.avoidMulti); }},
    {"MAXFREQS=", [](Settings& c, std::string_view v) { c.maxFreqs = readCapacity(v); },
     [](const Settings& c) { return std::to_string(c.maxFreqs); }},
    {"MAXMATCHES=", [](Settings& c, std::string_view v) { c.maxMatches = readCapacity(v); },
     [](const Settings& c) { return std::to_string(c.maxMatches); }},
    {"MAXMAGICS=", [](Settings& c, std::string_view v) { c.maxMagics = readCapacity(v); },
     [](const Settings& c) { return std::to_string(c.maxMagics); }},
};

// One line of TRQ.CFG, its comment not yet cut.
void applyLine(host::Env& env, Settings& settings, std::string_view line, const KeyLineSeen& seen) {
  // The cut comes before the empty test, so a line holding only a comment is skipped without a
  // warning. No value can contain a semicolon: "KEEPCHAR=;" stores the character 0.
  size_t comment = line.find(';');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  if (line.empty()) return;
  for (const Key& k : kKeys) {
    std::string_view key(k.key);
    // The '=' is part of the key, so "MAXFILES_SECURE=5" does not match "MAXFILES=". The first
    // match ends the search, and a key given twice keeps its last value.
    if (startsWithIgnoreCase(line, key)) {
      k.store(settings, line.substr(key.size()));
      // Called after the store, so the listener finds the new value already in the settings.
      if (seen) seen(key, line.substr(key.size()));
      return;
    }
  }
  // A view has no terminating NUL, and after a cut comment it ends inside the line; %s needs a
  // string of its own.
  std::string shown(line);
  const std::string name(fileNames::kConfig);
  printConsole(env, "Warning: ignoring unknown keyword in %s: %s\n", name.c_str(), shown.c_str());
}

void readConfigFile(host::Env& env, const std::string& programDir, Settings& settings,
                    const KeyLineSeen& seen) {
  // Opened by its whole path, like TRQ.TPL and TRQTODAY.DAT beside it: a
  // long program directory must not make the run read another file, or
  // none, in place of its own configuration.
  const std::string path = programDir + std::string(fileNames::kConfig);
  std::unique_ptr<host::File> file =
      env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  // Without the file the settings keep the defaults and the directory from the environment;
  // completeSettings still runs on them.
  if (!file) {
    printConsole(env, "Warning: configuration file %s not found\n", path.c_str());
    return;
  }
  TextReader in(*file);
  // One buffer serves all lines. A last line without its line feed is not delivered by readLine,
  // so a key on it has no effect.
  std::string line;
  while (readLine(in, line)) applyLine(env, settings, line, seen);
}

// The value -1 marks an unset limit. The unsecure limits are settled first because the secure ones
// copy them: with MAXFILES=10 and no MAXFILES_SECURE= both are 10, with neither both are 0.
void completeSettings(Settings& c) {
  auto unset = [](int32_t v) { return v == -1; };
  if (unset(c.maxFiles[kUnsecure])) c.maxFiles[kUnsecure] = 0;
  if (unset(c.maxKB[kUnsecure])) c.maxKB[kUnsecure] = 0;
  if (unset(c.maxLevel[kUnsecure])) c.maxLevel[kUnsecure] = 32767;
  if (unset(c.maxFiles[kSecure])) c.maxFiles[kSecure] = c.maxFiles[kUnsecure];
  if (unset(c.maxKB[kSecure])) c.maxKB[kSecure] = c.maxKB[kUnsecure];
  if (unset(c.maxLevel[kSecure])) c.maxLevel[kSecure] = c.maxLevel[kUnsecure];
  // The listed class has no keys of its own. Its level follows the unsecure one; its other two
  // limits are set after the tests above, so their -1 stays.
  constexpr int kListed = int(CallerClass::Listed);
  c.maxLevel[kListed] = c.maxLevel[kUnsecure];
  c.maxFiles[kListed] = -1;
  c.maxKB[kListed] = -1;
  // Done here, after the last source of bbsDir, so that the default, the environment and TSPATH=
  // all get the same ending.
  completeDirectory(c.bbsDir);
}

}  // namespace

// The separator is kept so that a file name can be appended directly: "C:\TRQ\TRQ2.EXE" gives
// "C:\TRQ\", and a bare "TRQ2.EXE" gives an empty text.
std::string programDirOf(std::string_view argument0) {
  size_t cut = argument0.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string() : std::string(argument0.substr(0, cut + 1));
}

// Reads the settings as they stand, so the derived limits show only after loadSettings. The limits
// of the listed class have no key and do not appear.
std::vector<SettingInForce> settingsInForce(const Settings& settings) {
  std::vector<SettingInForce> out;
  for (const Key& k : kKeys) out.push_back({k.key, k.show(settings)});
  return out;
}

// A value of kTessaranLimit characters or more is refused whole, not cut, since a shortened path
// would name another directory.
std::optional<std::string> tessaranTaken(host::Env& env) {
  std::optional<std::string> tessaran = env.variable("TESSARAN");
  if (tessaran && !tessaran->empty() && tessaran->size() < kTessaranLimit) return tessaran;
  return std::nullopt;
}

void loadSettings(host::Env& env, std::string_view argument0, Settings& settings,
                  std::string& programDir, const KeyLineSeen& seen) {
  // Defaults, then the BBS directory from the environment.
  settings = Settings{};
  programDir = programDirOf(argument0);
  // Set before the file is read, so that a TSPATH= line replaces it.
  if (std::optional<std::string> tessaran = tessaranTaken(env)) settings.bbsDir = *tessaran;

  // Then TRQ.CFG from the program's directory.
  readConfigFile(env, programDir, settings, seen);

  // Last, the unset limits and the backslash of bbsDir.
  completeSettings(settings);
}

}  // namespace trq
