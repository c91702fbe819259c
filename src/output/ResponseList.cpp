#include "output/ResponseList.h"

#include <memory>
#include <string>

#include "host/FileOps.h"
#include "session/Console.h"

namespace trq {

namespace {

// The mailer on this host opens the files by their host paths: '/'
// separators and the letter case found on disk. A path the host cannot
// translate is written as it stands.
std::string mailerPath(host::Env& env, const std::string& path) {
  return host::hostPathOrText(env, path);
}

// A match's file as the host found it; as its path text stands when that
// is not known.
std::string mailerPath(const MatchEntry& m) {
  return m.hostPath.empty() ? m.dir.str() + m.fileName.str() : m.hostPath;
}

}  // namespace

std::string responseListText(host::Env& env, const Settings& settings, const MatchTable& matches,
                             const std::string& packet) {
  std::string text;
  if (!packet.empty())
    text += formatText("%c%s\n", settings.eraseChar, mailerPath(env, packet).c_str());
  for (const MatchEntry& m : matches) {
    if (!isSent(m)) continue;
    if (m.localCopy)
      text += formatText("%c", settings.eraseChar);
    else if (settings.prependPlus)
      text += formatText("%c", settings.keepChar);
    text += formatText("%s\n", mailerPath(m).c_str());
  }
  return text;
}

namespace {

Status cannotBeCreated(const Caller& caller) {
  return Status::fatalError(kExitMissingFile, "response file %s can't be created",
                            caller.responseListPath.c_str());
}

// A list that is not whole would name files cut short or none at all.
Status writeText(const Caller& caller, host::File& list, const std::string& text) {
  if ((!text.empty() && !list.write(text)) || !list.flush()) return cannotBeCreated(caller);
  return Status::ok();
}

// Local copies are made for sending and erased by the mailer once sent. A
// copy that the response list does not list (its match is refused) would
// never be erased, so it is removed here.
void removeUnlistedCopies(host::Env& env, RunRecord& record, const MatchTable& matches) {
  for (const MatchEntry& m : matches)
    if (m.localCopy && !isSent(m)) removePlacedFile(env, record, m.hostPath);
}

std::unique_ptr<host::File> openInPlace(host::Env& env, const Caller& caller) {
  return env.open(caller.responseListPath.view(), host::Access::Create, host::Share::DenyWrite,
                  host::Mode::Text);
}

}  // namespace

Status writeResponseList(RecordKeeper& keeper, const Settings& settings, const MatchTable& matches,
                         const std::string& packet, PendingResponseList& pending) {
  host::Env& env = keeper.env;
  const Caller& caller = keeper.caller;
  const std::string path = caller.responseListPath.str();
  const std::string text = responseListText(env, settings, matches, packet);
  const host::PathKind there = env.pathStatus(path).kind;
  if (there == host::PathKind::Other || there == host::PathKind::Directory) {
    // A device or a FIFO is written to as it is (a directory cannot be):
    // renaming a file into its place would replace the device itself.
    auto list = openInPlace(env, caller);
    if (!list) return cannotBeCreated(caller);
    Status written = writeText(caller, *list, text);
    if (!written.isOk()) return written;
    pending.packetNamed = packet;
    pending.inPlace = true;
    removeUnlistedCopies(env, keeper.record, matches);
    return Status::ok();
  }
  // Read by the mailer in this session only, which a crash of the machine ends.
  auto list =
      std::make_unique<host::Publication>(env, temporaryPath(keeper, path), host::Lasting::Session);
  bool made = list->create(host::Mode::Text);
  // The open failed: create every level of the path in turn, from the first,
  // and try again after each.
  if (!made)
    host::makeDirectoryLevels(env, path, host::LastComponent::File,
                              [&] { return made = list->create(host::Mode::Text); });
  // Nothing that the run made for the mailer is then named by a list; the
  // run's end removes it.
  if (!made) return cannotBeCreated(caller);

  Status written = writeText(caller, list->file(), text);
  if (!written.isOk()) return written;
  pending.file = std::move(list);
  pending.packetNamed = packet;
  removeUnlistedCopies(env, keeper.record, matches);
  return Status::ok();
}

Status publishResponseList(RecordKeeper& keeper, const Settings& settings,
                           const MatchTable& matches, std::string_view packetPath,
                           PendingResponseList& pending) {
  host::Env& env = keeper.env;
  const Caller& caller = keeper.caller;
  if (!pending.file && !pending.inPlace) return Status::ok();
  // The packet is not where the list says (its name was taken meanwhile, or
  // it could not be written): the list names it as it is.
  const std::string packet = pending.packetNamed.empty() ? std::string() : std::string(packetPath);
  if (packet != pending.packetNamed) {
    Status written = Status::ok();
    if (pending.inPlace) {
      auto list = openInPlace(env, caller);
      if (!list) return cannotBeCreated(caller);
      written = writeText(caller, *list, responseListText(env, settings, matches, packet));
    } else {
      host::File& list = pending.file->file();
      if (!list.seek(0, host::Whence::Start) || !list.truncate(0)) return cannotBeCreated(caller);
      written = writeText(caller, list, responseListText(env, settings, matches, packet));
    }
    if (!written.isOk()) return written;
  }
  recordListPublished(env, keeper.record, pending.file ? pending.file->temporary() : std::string());
  if (pending.file) {
    if (!pending.file->publish(caller.responseListPath.view(), host::RenameMode::Replace))
      return cannotBeCreated(caller);
    forgetTemporary(env, keeper.record, pending.file->temporary());
  }
  pending = {};
  listPublished(keeper.record);
  return Status::ok();
}

}  // namespace trq
