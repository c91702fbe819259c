#include "output/ResponseList.h"

#include <memory>
#include <string>

#include "host/FileOps.h"
#include "session/Console.h"
#include "session/RunRecord.h"

namespace trq {

namespace {

// The mailer on this host opens the files by their host paths: '/'
// separators and the letter case found on disk. A path the host cannot
// translate is written as it stands.
std::string mailerPath(const Session& s, const std::string& path) {
  return host::hostPathOrText(s.env, path);
}

// A match's file as the host found it; as its path text stands when that
// is not known.
std::string mailerPath(const MatchEntry& m) {
  return m.hostPath.empty() ? m.dir.str() + m.fileName.str() : m.hostPath;
}

}  // namespace

std::string responseListText(const Session& s, const std::string& packet) {
  std::string text;
  if (!packet.empty())
    text += formatText("%c%s\n", s.settings.eraseChar, mailerPath(s, packet).c_str());
  for (const MatchEntry& m : s.matches) {
    if (!isSent(m)) continue;
    if (m.localCopy)
      text += formatText("%c", s.settings.eraseChar);
    else if (s.settings.prependPlus)
      text += formatText("%c", s.settings.keepChar);
    text += formatText("%s\n", mailerPath(m).c_str());
  }
  return text;
}

namespace {

Status cannotBeCreated(const Session& s) {
  return Status::fatalError(kExitMissingFile, "response file %s can't be created",
                            s.caller.responseListPath.c_str());
}

// A list that is not whole would name files cut short or none at all.
Status writeText(const Session& s, host::File& list, const std::string& text) {
  if ((!text.empty() && !list.write(text)) || !list.flush()) return cannotBeCreated(s);
  return Status::ok();
}

// Local copies are made for sending and erased by the mailer once sent. A
// copy that the response list does not list (its match is refused) would
// never be erased, so it is removed here.
void removeUnlistedCopies(Session& s) {
  for (const MatchEntry& m : s.matches)
    if (m.localCopy && !isSent(m)) removePlacedFile(s, m.hostPath);
}

std::unique_ptr<host::File> openInPlace(Session& s) {
  return s.env.open(s.caller.responseListPath.view(), host::Access::Create, host::Share::DenyWrite,
                    host::Mode::Text);
}

}  // namespace

Status writeResponseList(Session& s, bool packetDue) {
  const std::string path = s.caller.responseListPath.str();
  const std::string packet = packetDue ? s.files.packetPath.str() : std::string();
  PendingResponseList& pending = s.files.responseList;
  const host::PathKind there = s.env.pathStatus(path).kind;
  if (there == host::PathKind::Other || there == host::PathKind::Directory) {
    // A device or a FIFO is written to as it is (a directory cannot be):
    // renaming a file into its place would replace the device itself.
    auto list = openInPlace(s);
    if (!list) return cannotBeCreated(s);
    Status written = writeText(s, *list, responseListText(s, packet));
    if (!written.isOk()) return written;
    pending.packetNamed = packet;
    pending.inPlace = true;
    removeUnlistedCopies(s);
    return Status::ok();
  }
  // Read by the mailer in this session only, which a crash of the machine ends.
  auto list =
      std::make_unique<host::Publication>(s.env, temporaryPath(s, path), host::Lasting::Session);
  bool made = list->create(host::Mode::Text);
  // The open failed: create every level of the path in turn, from the first,
  // and try again after each.
  if (!made)
    host::makeDirectoryLevels(s.env, path, host::LastComponent::File,
                              [&] { return made = list->create(host::Mode::Text); });
  // Nothing that the run made for the mailer is then named by a list; the
  // run's end removes it.
  if (!made) return cannotBeCreated(s);

  Status written = writeText(s, list->file(), responseListText(s, packet));
  if (!written.isOk()) return written;
  pending.file = std::move(list);
  pending.packetNamed = packet;
  removeUnlistedCopies(s);
  return Status::ok();
}

Status publishResponseList(Session& s) {
  PendingResponseList& pending = s.files.responseList;
  if (!pending.file && !pending.inPlace) return Status::ok();
  // The packet is not where the list says (its name was taken meanwhile, or
  // it could not be written): the list names it as it is.
  const std::string packet = pending.packetNamed.empty() ? std::string() : s.files.packetPath.str();
  if (packet != pending.packetNamed) {
    Status written = Status::ok();
    if (pending.inPlace) {
      auto list = openInPlace(s);
      if (!list) return cannotBeCreated(s);
      written = writeText(s, *list, responseListText(s, packet));
    } else {
      host::File& list = pending.file->file();
      if (!list.seek(0, host::Whence::Start) || !list.truncate(0)) return cannotBeCreated(s);
      written = writeText(s, list, responseListText(s, packet));
    }
    if (!written.isOk()) return written;
  }
  recordListPublished(s, pending.file ? pending.file->temporary() : std::string());
  if (pending.file) {
    if (!pending.file->publish(s.caller.responseListPath.view(), host::RenameMode::Replace))
      return cannotBeCreated(s);
    forgetTemporary(s, pending.file->temporary());
  }
  pending = {};
  listPublished(s);
  return Status::ok();
}

}  // namespace trq
