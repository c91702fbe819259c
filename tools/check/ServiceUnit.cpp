/*
 * Turns the text of a systemd service into sandbox rules and answers which rule holds for a path.
 * readServiceUnit finds the unit file and feeds it, then its drop-ins, to applyUnitText; all of
 * them write into one ServiceUnit, so the order of the calls decides which value of a setting
 * stands. sandboxOf lays the collected settings out as entries, and sandboxRuleFor picks among
 * these by length and, between equals, by position. The order in which sandboxOf adds its entries
 * is therefore part of the result.
 */
#include "check/ServiceUnit.h"

#include <algorithm>
#include <map>

#include "host/AsciiText.h"
#include "host/FileOps.h"
#include "session/Text.h"

namespace trq::check {

namespace {

// The words of a value: split at blanks, "..." and '...' keep blanks, a
// backslash takes the next character.
std::vector<std::string> wordsOf(std::string_view value) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < value.size() && isBlank(value[i])) ++i;
    if (i >= value.size()) break;
    std::string word;
    // The quote character that is open, or 0. A blank ends the word only while this is 0, so "A=x
    // y" B=z gives the two words A=x y and B=z; a quote that is never closed runs to the end of
    // the value.
    char quote = 0;
    while (i < value.size() && (quote || !isBlank(value[i]))) {
      const char c = value[i++];
      // Tested before the quotes, so a backslash escapes inside them too. One at the very end has
      // nothing to take and stays in the word.
      if (c == '\\' && i < value.size())
        word += value[i++];
      else if (quote && c == quote)
        quote = 0;
      else if (!quote && (c == '"' || c == '\''))
        quote = c;
      else
        word += c;
    }
    // Added even when empty: a pair of quotes with nothing between them is a word.
    words.push_back(std::move(word));
  }
  return words;
}

bool isYes(std::string_view value) {
  for (const char* yes : {"yes", "true", "on", "1"})
    if (host::equalsIgnoreCase(value, yes)) return true;
  return false;
}

// A path of ReadWritePaths= and the like, without its - and + marks and
// without a separator at its end.
std::string pathOfSetting(std::string word) {
  while (!word.empty() && (word[0] == '-' || word[0] == '+')) word.erase(0, 1);
  while (word.size() > 1 && word.back() == '/') word.pop_back();
  return word;
}

// A list setting: an empty value empties it, every other adds its words.
void addWords(std::vector<std::string>& list, std::string_view value) {
  // This is how a drop-in takes back the paths listed so far before it adds its own.
  if (value.empty()) {
    list.clear();
    return;
  }
  for (std::string& w : wordsOf(value)) list.push_back(std::move(w));
}

bool inside(const std::string& dir, const std::string& path) {
  // The root needs its own test: the one below wants a separator right after the directory's text,
  // and after "/" comes a name.
  if (dir == "/") return true;
  // The match must end at a separator or at the end of the path, so /var/log holds /var/log/x but
  // not /var/logs.
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

SandboxAnswer sandboxRuleFor(const std::vector<SandboxEntry>& sandbox,
                             const std::string& hostPath) {
  const SandboxEntry* best = nullptr;
  // With ProtectSystem=strict and ReadWritePaths=/var/spool/ftn/, the path /var/spool/ftn/in lies
  // in "/" (1 character) and in /var/spool/ftn (14); the longer one makes it Writable.
  for (const SandboxEntry& e : sandbox)
    if (inside(e.directory, hostPath) && (!best || e.directory.size() >= best->directory.size()))
      best = &e;
  if (!best) return {};
  return {best->rule, best->why};
}

std::vector<std::string> systemUnitDirectories() {
  return {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
          "/usr/lib/systemd/system", "/lib/systemd/system"};
}

void applyUnitText(ServiceUnit& unit, const std::string& text) {
  std::string section;
  std::string pending;  // a line continued with a backslash
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view physical = std::string_view(text).substr(start, end - start);
    if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
    // A line is examined once it is whole: "ExecStart=/a \" followed by "b" is read as
    // "ExecStart=/a  b", and wordsOf skips the doubled blank.
    std::string line = pending + std::string(trimmed(physical));
    start = end + 1;
    pending.clear();
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
      pending = line + " ";
      continue;
    }
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    if (section != "[Service]") continue;
    // The first = splits the line and the value may hold more of them: Environment=TEMP=/tmp has
    // the value TEMP=/tmp.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key(trimmed(std::string_view(line).substr(0, equals)));
    const std::string value(trimmed(std::string_view(line).substr(equals + 1)));
    // Single settings are overwritten by each later line, which lets a drop-in override the unit
    // file; an empty User= leads back to root.
    if (key == "User") {
      unit.user = value;
    } else if (key == "WorkingDirectory") {
      // A leading - tells systemd to tolerate a missing directory and is no part of the path.
      unit.workingDirectory = value.empty() || value[0] != '-' ? value : value.substr(1);
    } else if (key == "ExecStart") {
      std::vector<std::string> words = wordsOf(value);
      // The marks before the program (@, -, :, +, !) say how it runs.
      if (!words.empty())
        while (!words[0].empty() &&
               std::string_view("@-:+!").find(words[0][0]) != std::string_view::npos)
          words[0].erase(0, 1);
      // Replaces the words instead of adding to them, so an empty ExecStart= clears the command.
      unit.execStart = std::move(words);
    } else if (key == "Environment") {
      if (value.empty()) unit.environment.clear();
      for (const std::string& w : wordsOf(value)) {
        const size_t e = w.find('=');
        if (e != std::string::npos && e > 0) unit.environment[w.substr(0, e)] = w.substr(e + 1);
      }
    } else if (key == "ProtectSystem") {
      unit.protectSystem = value;
    } else if (key == "ProtectHome") {
      unit.protectHome = value;
    } else if (key == "PrivateTmp") {
      unit.privateTmp = isYes(value);
    } else if (key == "ReadWritePaths") {
      addWords(unit.readWritePaths, value);
    } else if (key == "ReadOnlyPaths") {
      addWords(unit.readOnlyPaths, value);
    } else if (key == "InaccessiblePaths") {
      addWords(unit.inaccessiblePaths, value);
    } else {
      // These settings name directories below a fixed parent: StateDirectory=trq stands for
      // /var/lib/trq. Whatever follows a colon in a word is cut off.
      static const std::map<std::string, std::string> kOwnDirectories = {
          {"StateDirectory", "/var/lib/"},
          {"LogsDirectory", "/var/log/"},
          {"CacheDirectory", "/var/cache/"},
          {"RuntimeDirectory", "/run/"},
          {"ConfigurationDirectory", "/etc/"}};
      auto own = kOwnDirectories.find(key);
      // The configuration directory is made, but not made writable.
      if (own != kOwnDirectories.end() && key != "ConfigurationDirectory")
        for (const std::string& w : wordsOf(value))
          unit.ownDirectories.push_back(pathOfSetting(own->second + w.substr(0, w.find(':'))));
    }
  }
}

std::vector<SandboxEntry> sandboxOf(const ServiceUnit& unit) {
  std::vector<SandboxEntry> out;
  const std::string system = unit.protectSystem;
  const std::string why = "ProtectSystem=" + system;
  if (host::equalsIgnoreCase(system, "strict")) {
    // The exceptions below win over this entry because their directories are longer than "/".
    out.push_back({"/", SandboxRule::ReadOnly, why});
    for (const char* api : {"/dev", "/proc", "/sys"})
      out.push_back({api, SandboxRule::Writable, why});
  } else if (isYes(system) || host::equalsIgnoreCase(system, "full")) {
    for (const char* dir : {"/usr", "/boot", "/efi"})
      out.push_back({dir, SandboxRule::ReadOnly, why});
    if (host::equalsIgnoreCase(system, "full")) out.push_back({"/etc", SandboxRule::ReadOnly, why});
  }
  const std::string& home = unit.protectHome;
  // tmpfs counts as Inaccessible, like yes, since the service sees an empty file system in place
  // of the real directories.
  if (isYes(home) || host::equalsIgnoreCase(home, "read-only") ||
      host::equalsIgnoreCase(home, "tmpfs"))
    for (const char* dir : {"/home", "/root", "/run/user"})
      out.push_back({dir,
                     host::equalsIgnoreCase(home, "read-only") ? SandboxRule::ReadOnly
                                                               : SandboxRule::Inaccessible,
                     "ProtectHome=" + home});
  if (unit.privateTmp)
    for (const char* dir : {"/tmp", "/var/tmp"})
      out.push_back({dir, SandboxRule::Writable, "PrivateTmp=yes"});
  for (const std::string& dir : unit.ownDirectories)
    out.push_back({dir, SandboxRule::Writable, "a directory of the service's own"});
  // The three lists go in from the mildest rule to the harshest. Where two of them name the same
  // directory, sandboxRuleFor takes the later entry, so the stricter rule stands.
  for (const std::string& w : unit.readWritePaths)
    out.push_back({pathOfSetting(w), SandboxRule::Writable, "ReadWritePaths=" + w});
  for (const std::string& w : unit.readOnlyPaths)
    out.push_back({pathOfSetting(w), SandboxRule::ReadOnly, "ReadOnlyPaths=" + w});
  for (const std::string& w : unit.inaccessiblePaths)
    out.push_back({pathOfSetting(w), SandboxRule::Inaccessible, "InaccessiblePaths=" + w});
  return out;
}

std::optional<ServiceUnit> readServiceUnit(host::Env& files, const std::vector<std::string>& dirs,
                                           const std::string& name) {
  std::optional<ServiceUnit> unit;
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + name;
    if (files.hostPath(path) != path) continue;  // the name exactly, as systemd finds it
    if (std::optional<std::string> text = host::readFileText(files, path, kTextBytes)) {
      unit.emplace();
      unit->files.push_back(path);
      applyUnitText(*unit, *text);
      // A unit of the same name in a weaker directory is ignored, not merged.
      break;
    }
  }
  if (!unit) return std::nullopt;
  // Drop-ins by name; a name found in an earlier directory wins.
  std::map<std::string, std::string> dropIns;
  for (const std::string& dir : dirs) {
    const std::string d = dir + "/" + name + ".d";
    (void)files.readDirectory(d, [&](const host::DirectoryEntry& e) {
      const std::string entry(e.name);
      if (e.kind == host::EntryKind::File && entry.size() > 5 &&
          entry.compare(entry.size() - 5, 5, ".conf") == 0 && !dropIns.count(entry))
        dropIns[entry] = d + "/" + entry;
    });
  }
  // The map yields the names sorted, whatever directory they came from: 10-a.conf is applied
  // before 20-b.conf, so a User= in the second one stands.
  for (const auto& [entry, path] : dropIns)
    if (std::optional<std::string> text = host::readFileText(files, path, kTextBytes)) {
      unit->files.push_back(path);
      applyUnitText(*unit, *text);
    }
  return unit;
}

}  // namespace trq::check
