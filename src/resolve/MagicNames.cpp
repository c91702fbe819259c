#include "resolve/MagicNames.h"

#include <cstdint>
#include <limits>
#include <string>

#include "host/PathRules.h"
#include "resolve/ResolveObserver.h"
#include "session/Console.h"
#include "session/LineReader.h"

namespace trq {

namespace {

// Parses one line of the magic list that is not a comment. False when it
// does not parse: no space after the name, or a password with no space
// after it.
bool parseMagicLine(std::string_view line, MagicEntry& entry) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view name = line.substr(0, space);
  size_t i = line.find_first_not_of(' ', space);
  std::string_view password;
  if (i != std::string_view::npos && line[i] == '!') {
    size_t end = line.find(' ', i + 1);
    if (end == std::string_view::npos) return false;
    password = line.substr(i + 1, end - i - 1);
    i = line.find_first_not_of(' ', end);
  }
  // The rest of the line, spaces and further words included; empty when the
  // line ends in spaces here.
  std::string_view path = i == std::string_view::npos ? std::string_view() : line.substr(i);
  entry.name = name;
  entry.password = password;
  entry.path = path;
  return true;
}

}  // namespace

void readMagicList(host::Env& env, const Settings& settings, MagicTable& magics,
                   ResolveObserver* observer) {
  magics.clear();
  if (settings.magicListPath.empty()) return;
  const std::string path = settings.magicListPath.str();
  std::unique_ptr<host::File> file =
      env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
  if (!file) {
    printConsole(env, "Error: magic file list %s not found\n", path.c_str());
    return;
  }
  TextReader reader(*file);
  std::string line;
  while (!magics.full() && readLine(reader, line)) {
    if (line.empty() || line[0] == ';') continue;
    MagicEntry entry;
    if (!parseMagicLine(line, entry)) {
      if (observer) observer->magicLineNotUnderstood(line);
      continue;
    }
    *magics.add() = entry;
  }
}

void resolveMagicRequest(host::Env& env, const Settings& settings, MatchTable& matches,
                         ResolveObserver* observer, RequestEntry& request,
                         const MagicEntry& magic) {
  std::string_view path = magic.path.view();
  // The directory part: up to and including the last separator. A path with
  // a drive and no separator ("C:NEWS.TXT") keeps its drive, so that the
  // match names the file that the search found rather than one in the
  // current directory.
  size_t dirLength = host::splitLastComponent(path).dir.size();
  // A pattern without a file name finds nothing. A directory that does
  // not fit a match's dir could only be named wrongly in the response list,
  // so such an entry finds nothing either.
  if (dirLength == path.size() || dirLength > decltype(MatchEntry::dir)::capacity) {
    if (observer) observer->magicResolved(request, magic, {}, nullptr, false);
    return;
  }

  const host::FoundFile* selected = nullptr;
  uint32_t bestTime = 0;
  std::vector<host::FoundFile> files = env.findFiles(path);
  for (const host::FoundFile& f : files) {
    // A file whose name or size a match cannot hold is not offered.
    if (f.name.size() > decltype(MatchEntry::fileName)::capacity) continue;
    if (f.size < 0 || f.size > std::numeric_limits<int32_t>::max()) continue;
    // Among equally new files the one returned first stays selected.
    if (f.time > bestTime && f.time > request.updateAfter) {
      selected = &f;
      bestTime = f.time;
    }
  }
  const bool passwordRight = equalsIgnoreCase(request.password.view(), magic.password.view());
  if (observer) observer->magicResolved(request, magic, files, selected, passwordRight);
  if (!selected) return;

  MatchEntry* match = matches.add();
  if (!match) return;
  match->dir = path.substr(0, dirLength);
  match->fileName = upperCased(selected->name);
  match->hostPath = selected->hostPath;
  match->size = static_cast<int32_t>(selected->size);
  match->description.reset();
  match->area = -1;
  match->isFree = settings.freeMagic;
  match->localCopy = false;
  match->overLimit = false;
  match->badPassword = !passwordRight;
  request.found = true;
}

}  // namespace trq
