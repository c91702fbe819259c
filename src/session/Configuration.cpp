#include "session/Configuration.h"

#include <cstdint>
#include <memory>

#include "session/Console.h"
#include "session/LineReader.h"

namespace trq {

namespace {

// The name shown in the warning about an unknown keyword.
constexpr const char* kConfigName = "TRQ.CFG";

// A directory ends with a backslash: one is appended unless the value ends
// with a backslash or a slash. A value that fills the field is cut by one
// character first, so that the backslash always fits.
template <size_t N>
void completeDirectory(Text<N>& dir) {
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

bool readYesNo(std::string_view value) {
  return !value.empty() && upperAscii(value[0]) == 'Y';
}

char readCharacter(std::string_view value) {
  return value.empty() ? '\0' : value[0];
}

ReportMode readReport(std::string_view value) {
  char first = value.empty() ? '\0' : upperAscii(value[0]);
  if (first == 'E') return ReportMode::ReportOnErrors;
  if (first == 'N') return ReportMode::ReportNever;
  return ReportMode::ReportAlways;
}

int32_t readCapacity(std::string_view value) {
  int32_t n = readNumber(value);
  return n < 1 ? 1 : n;
}

using Store = void (*)(Settings&, std::string_view);

struct Key {
  const char* key;  // with its '='
  Store store;
};

constexpr int kUnsecure = int(CallerClass::Unsecure);
constexpr int kSecure = int(CallerClass::Secure);

// In the order in which a line is compared against them.
const Key kKeys[] = {
    {"SYSOPNAME=", [](Settings& c, std::string_view v) { c.sysopName = v; }},
    {"ADDRESS=", [](Settings& c, std::string_view v) { parseAddress(v, c.localAddress); }},
    {"MAGIC=", [](Settings& c, std::string_view v) { c.magicListPath = v; }},
    {"TSPATH=", [](Settings& c, std::string_view v) { c.bbsDir = v; }},
    {"LOGFILE=", [](Settings& c, std::string_view v) { c.logFilePath = v; }},
    {"TRASHCAN=", [](Settings& c, std::string_view v) { c.trashcanPath = v; }},
    {"MAXFILES=", [](Settings& c, std::string_view v) { c.maxFiles[kUnsecure] = readNumber(v); }},
    {"MAXKB=", [](Settings& c, std::string_view v) { c.maxKB[kUnsecure] = readNumber(v); }},
    {"MAXLEVEL=", [](Settings& c, std::string_view v) { c.maxLevel[kUnsecure] = readNumber(v); }},
    {"MAXFILES_SECURE=",
     [](Settings& c, std::string_view v) { c.maxFiles[kSecure] = readNumber(v); }},
    {"MAXKB_SECURE=", [](Settings& c, std::string_view v) { c.maxKB[kSecure] = readNumber(v); }},
    {"MAXLEVEL_SECURE=",
     [](Settings& c, std::string_view v) { c.maxLevel[kSecure] = readNumber(v); }},
    {"FREEFILES=", [](Settings& c, std::string_view v) { c.freeFiles = readYesNo(v); }},
    {"FREEMAGIC=", [](Settings& c, std::string_view v) { c.freeMagic = readYesNo(v); }},
    {"CHECKEXTENSION=", [](Settings& c, std::string_view v) { c.checkExtension = readYesNo(v); }},
    {"SENDDUPENAME=", [](Settings& c, std::string_view v) { c.sendDupeName = readYesNo(v); }},
    {"COPYLOCAL=",
     [](Settings& c, std::string_view v) {
       c.copyLocalDir = v;
       completeDirectory(c.copyLocalDir);
     }},
    {"CCPKTPATH=",
     [](Settings& c, std::string_view v) {
       c.ccPacketDir = v;
       completeDirectory(c.ccPacketDir);
     }},
    {"UPDATECOUNTERS=", [](Settings& c, std::string_view v) { c.updateCounters = readYesNo(v); }},
    {"PREPENDPLUS=", [](Settings& c, std::string_view v) { c.prependPlus = readYesNo(v); }},
    {"KEEPCHAR=", [](Settings& c, std::string_view v) { c.keepChar = readCharacter(v); }},
    {"ERASECHAR=", [](Settings& c, std::string_view v) { c.eraseChar = readCharacter(v); }},
    {"SAMEFILE=", [](Settings& c, std::string_view v) { c.sameFile = readYesNo(v); }},
    {"REPORT=", [](Settings& c, std::string_view v) { c.reportMode = readReport(v); }},
    {"SRIF=", [](Settings& c, std::string_view v) { c.srifMode = readYesNo(v); }},
    {"AVOIDMULTI=", [](Settings& c, std::string_view v) { c.avoidMulti = readYesNo(v); }},
    {"MAXFREQS=", [](Settings& c, std::string_view v) { c.maxFreqs = readCapacity(v); }},
    {"MAXMATCHES=", [](Settings& c, std::string_view v) { c.maxMatches = readCapacity(v); }},
    {"MAXMAGICS=", [](Settings& c, std::string_view v) { c.maxMagics = readCapacity(v); }},
};

// One line of TRQ.CFG, its comment not yet cut.
void applyLine(Session& s, std::string_view line) {
  size_t comment = line.find(';');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  if (line.empty()) return;
  for (const Key& k : kKeys) {
    std::string_view key(k.key);
    if (startsWithIgnoreCase(line, key)) {
      k.store(s.settings, line.substr(key.size()));
      return;
    }
  }
  std::string shown(line);
  printConsole(s, "Warning: ignoring unknown keyword in %s: %s\n", kConfigName, shown.c_str());
}

void readConfigFile(Session& s) {
  // Opened by its whole path, like TRQ.TPL and TRQTODAY.DAT beside it: a
  // long program directory must not make the run read another file, or
  // none, in place of its own configuration.
  const std::string path = s.programDir + kConfigName;
  std::unique_ptr<host::File> file =
      s.env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) {
    printConsole(s, "Warning: configuration file %s not found\n", path.c_str());
    return;
  }
  TextReader in(*file);
  std::string line;
  while (readLine(in, line)) applyLine(s, line);
}

void completeSettings(Settings& c) {
  auto unset = [](int32_t v) { return v == -1; };
  if (unset(c.maxFiles[kUnsecure])) c.maxFiles[kUnsecure] = 0;
  if (unset(c.maxKB[kUnsecure])) c.maxKB[kUnsecure] = 0;
  if (unset(c.maxLevel[kUnsecure])) c.maxLevel[kUnsecure] = 32767;
  if (unset(c.maxFiles[kSecure])) c.maxFiles[kSecure] = c.maxFiles[kUnsecure];
  if (unset(c.maxKB[kSecure])) c.maxKB[kSecure] = c.maxKB[kUnsecure];
  if (unset(c.maxLevel[kSecure])) c.maxLevel[kSecure] = c.maxLevel[kUnsecure];
  constexpr int kListed = int(CallerClass::Listed);
  c.maxLevel[kListed] = c.maxLevel[kUnsecure];
  c.maxFiles[kListed] = -1;
  c.maxKB[kListed] = -1;
  completeDirectory(c.bbsDir);
}

}  // namespace

std::string programDirOf(std::string_view argument0) {
  size_t cut = argument0.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string() : std::string(argument0.substr(0, cut + 1));
}

void loadSettings(Session& s, std::string_view argument0) {
  // Phase 1: defaults, then the BBS directory from the environment. An empty
  // variable counts as not set.
  s.settings = Settings{};
  s.programDir = programDirOf(argument0);
  std::optional<std::string> tessaran = s.env.variable("TESSARAN");
  if (tessaran && !tessaran->empty() && tessaran->size() < kTessaranLimit)
    s.settings.bbsDir = *tessaran;

  // Phase 2: TRQ.CFG from the program's directory.
  readConfigFile(s);

  // Phase 3: the unset limits and the backslash of bbsDir.
  completeSettings(s.settings);
}

}  // namespace trq
