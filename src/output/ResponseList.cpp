#include "output/ResponseList.h"

#include <memory>
#include <string>

#include "host/FileOps.h"
#include "session/Console.h"

namespace trq {

namespace {

std::unique_ptr<host::File> openResponseList(Session& s, const std::string& path) {
  return s.env.open(path, host::Access::Create, host::Share::DenyWrite, host::Mode::Text);
}

// The mailer on this host opens the files by their host paths: '/'
// separators and the letter case found on disk. A path the host cannot
// translate is written as it stands.
std::string mailerPath(Session& s, const std::string& path) {
  std::optional<std::string> host = s.env.hostPath(path);
  return host ? *host : path;
}

// Local copies are made for sending and erased by the mailer once sent. A
// copy that the response list does not name (its match is refused, or there
// is no list at all) would never be erased, so it is removed here.
void removeUnlistedCopies(Session& s, bool listWritten) {
  for (const MatchEntry& m : s.matches)
    if (m.localCopy && !(listWritten && isSent(m)))
      s.env.removeFile(m.dir.str() + m.fileName.str());
}

}  // namespace

void writeResponseList(Session& s, bool packetDue) {
  const std::string path = s.responseListPath.str();
  auto list = openResponseList(s, path);

  // The open failed: create every level of the path in turn, from the first,
  // and try again after each.
  if (!list)
    host::makeDirectoryLevels(s.env, path, host::LastComponent::File, [&] {
      list = openResponseList(s, path);
      return list != nullptr;
    });
  if (!list) {
    // No list names the copies or the packet file that preparePacketPath
    // reserved (still empty): neither would ever be sent or erased.
    removeUnlistedCopies(s, false);
    if (packetDue) s.env.removeFile(s.packetPath.view());
    fatalError(s, kExitMissingFile, "response file %s can't be created", path.c_str());
  }

  std::string text;
  if (packetDue)
    text += formatText("%c%s\n", s.settings.eraseChar, mailerPath(s, s.packetPath.str()).c_str());
  for (const MatchEntry& m : s.matches) {
    if (!isSent(m)) continue;
    if (m.localCopy)
      text += formatText("%c", s.settings.eraseChar);
    else if (s.settings.prependPlus)
      text += formatText("%c", s.settings.keepChar);
    text += formatText("%s\n", mailerPath(s, m.dir.str() + m.fileName.str()).c_str());
  }
  // A failed write is not detected: the run goes on as if the list were whole.
  if (!text.empty()) (void)list->write(text);
  list.reset();
  removeUnlistedCopies(s, true);
}

}  // namespace trq
