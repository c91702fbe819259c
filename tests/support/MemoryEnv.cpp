// The host environment with its file system in memory (see MemoryEnv.h).
#include "MemoryEnv.h"

#include <algorithm>
#include <ctime>

#include "host/AsciiText.h"
#include "host/PathRules.h"

namespace trq::test {

namespace {

using host::Access;
using host::OpenStatus;

// A file open on a node of the memory file system. Text mode drops CR and
// ends at a Ctrl-Z on reading and writes every LF as CR LF, as on the host.
class MemoryFileHandle : public host::File {
 public:
  // A handle that holds marks the node for its whole life. MemoryEnv::open refuses a second such
  // handle while the mark is set, so one flag is enough and no count is needed.
  MemoryFileHandle(std::shared_ptr<MemoryEnv::Node> node, bool text, bool holds)
      : node_(std::move(node)), text_(text), holds_(holds) {
    if (holds_) node_->held = true;
  }
  // Closing a file is destroying its handle, and that gives up the hold.
  ~MemoryFileHandle() override {
    if (holds_) node_->held = false;
  }

  // Reads on until n bytes are delivered or the file ends, so dropped CRs do not shorten the
  // result. In text mode "a\r\nb" with n = 3 takes four bytes and delivers "a\nb". At the end the
  // answer is 0.
  long read(void* buffer, size_t n) override {
    const std::string& bytes = node_->bytes;
    char* out = static_cast<char*>(buffer);
    size_t delivered = 0;
    while (delivered < n && position_ < bytes.size() && !ended_) {
      const char c = bytes[position_++];
      if (text_ && c == '\x1A') {
        // Stays set, so that later reads deliver nothing of what follows the Ctrl-Z; only a seek
        // clears it.
        ended_ = true;
      } else if (!(text_ && c == '\r')) {
        out[delivered++] = c;
      }
    }
    return long(delivered);
  }

  // Writes over what stands at the position and extends the file past its end. In text mode the
  // position moves by the translated length: "a\n" moves it by 3.
  bool write(const void* data, size_t n) override {
    const char* p = static_cast<const char*>(data);
    std::string translated;
    for (size_t i = 0; i < n; ++i) {
      if (text_ && p[i] == '\n') translated += '\r';
      translated += p[i];
    }
    std::string& bytes = node_->bytes;
    // After a seek beyond the end, the gap is filled with NUL bytes first; replace would throw for
    // a position past the end.
    if (position_ > bytes.size()) bytes.resize(position_, '\0');
    // Only bytes that exist are replaced, and the rest is added: "xyz" at position 2 of "abcd"
    // gives "abxyz".
    bytes.replace(position_, std::min(translated.size(), bytes.size() - position_), translated);
    position_ += translated.size();
    return true;
  }
  using File::write;

  // A target before the start is refused and leaves the position as it was. One past the end is
  // accepted, and the file grows only when something is written there.
  bool seek(int64_t offset, host::Whence whence) override {
    const int64_t base = whence == host::Whence::Start ? 0
                         : whence == host::Whence::End ? int64_t(node_->bytes.size())
                                                       : int64_t(position_);
    if (base + offset < 0) return false;
    position_ = size_t(base + offset);
    ended_ = false;
    return true;
  }

  // Also lengthens a file, with NUL bytes. The position does not move, even when it is now past
  // the end.
  bool truncate(int64_t length) override {
    if (length < 0) return false;
    node_->bytes.resize(size_t(length), '\0');
    return true;
  }

  // Nothing is buffered: write changes the node's bytes at once, and other handles on the node see
  // them.
  bool flush() override { return true; }
  int64_t size() override { return int64_t(node_->bytes.size()); }

 private:
  // Shared with the map, so a handle goes on working after its file is removed or replaced there.
  std::shared_ptr<MemoryEnv::Node> node_;
  bool text_;
  bool holds_;
  size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace

// C: is the only drive at the start. The root node is what makes a drive exist for open and
// hostPath; putFile and put add the root of another drive when they need it.
MemoryEnv::MemoryEnv() {
  auto root = std::make_shared<Node>();
  root->kind = Kind::Directory;
  root->name = "C:";
  nodes_["C:"] = root;
}

// Turns a path into its drive, its components as written and the key of its node. The key is
// upper-cased with '/' between the levels, which makes lookups ignore case: C:\Dir\..\In\a.txt has
// the components In and a.txt and the key C:/IN/A.TXT. A path with a NUL byte has no place.
// Whether a node exists there is not looked at.
std::optional<MemoryEnv::Place> MemoryEnv::place(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(path);
  Place p;
  std::string_view rest = text;
  if (std::optional<char> drive = host::driveLetter(text)) {
    p.drive = *drive;
    rest = rest.substr(2);
  } else if (!text.empty() && host::isPathSeparator(text[0])) {
    p.drive = 'C';
  } else {
    // Relative: from the current directory, which is a path with a drive.
    text = currentDirectory_ + "\\" + text;
    p.drive = host::driveLetter(text).value_or('C');
    rest = std::string_view(text).substr(host::driveLetter(text) ? 2 : 0);
  }
  for (std::string_view c : host::splitComponents(rest)) {
    if (c == ".") continue;
    if (c == "..") {
      // At the root ".." has nothing to remove and stays there.
      if (!p.components.empty()) p.components.pop_back();
      continue;
    }
    p.components.emplace_back(c);
  }
  p.key = std::string(1, p.drive) + ":";
  for (const std::string& c : p.components) p.key += "/" + host::upperCased(c);
  return p;
}

std::shared_ptr<MemoryEnv::Node> MemoryEnv::node(const std::string& key) const {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : it->second;
}

std::shared_ptr<MemoryEnv::Node> MemoryEnv::nodeAt(std::string_view path) const {
  std::optional<Place> p = place(path);
  return p ? node(p->key) : nullptr;
}

// "C:/A/B" gives "C:/A". A drive root gives the empty string, which is no node's key, so a root
// has no parent directory.
std::string MemoryEnv::parentKey(const std::string& key) {
  size_t cut = key.rfind('/');
  return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

bool MemoryEnv::parentIsDirectory(const std::string& key) const {
  std::shared_ptr<Node> parent = node(parentKey(key));
  return parent && parent->kind == Kind::Directory;
}

// Makes each level above the last component, the drive root included; the last one is left to the
// caller. This keeps the rule that filePaths relies on: every level above a node has a node too.
void MemoryEnv::makeParents(const Place& p) {
  std::string key = std::string(1, p.drive) + ":";
  auto makeDir = [&](const std::string& k, const std::string& name) {
    // The lookup adds an empty pointer for a new key, and it is filled at once. The reference lets
    // that reach the map.
    std::shared_ptr<Node>& n = nodes_[k];
    if (!n) {
      n = std::make_shared<Node>();
      n->name = name;
    }
    // Set for a node that was there as well, so a file in the way becomes a directory.
    n->kind = Kind::Directory;
  };
  makeDir(key, key);
  for (size_t i = 0; i + 1 < p.components.size(); ++i) {
    key += "/" + host::upperCased(p.components[i]);
    makeDir(key, p.components[i]);
  }
}

// Puts a new node in place of any old one. Handles that are open keep the old node, and its hold
// marks do not pass to the new file.
void MemoryEnv::putFile(std::string_view path, std::string_view bytes, uint32_t time) {
  std::optional<Place> p = place(path);
  if (!p || p->components.empty()) return;
  makeParents(*p);
  auto n = std::make_shared<Node>();
  n->kind = Kind::File;
  n->name = p->components.back();
  n->bytes = std::string(bytes);
  n->time = time;
  nodes_[p->key] = n;
}

// As putFile, but for a node of any kind, without content and with the time of the environment's
// clock.
void MemoryEnv::put(std::string_view path, Kind kind) {
  std::optional<Place> p = place(path);
  if (!p || p->components.empty()) return;
  makeParents(*p);
  auto n = std::make_shared<Node>();
  n->kind = kind;
  n->name = p->components.back();
  n->time = clock;
  nodes_[p->key] = n;
}

// The bytes as stored, so text written through a handle shows its CR LF. A node of another kind
// answers as a missing one does.
std::optional<std::string> MemoryEnv::file(std::string_view path) const {
  std::shared_ptr<Node> n = nodeAt(path);
  if (!n || n->kind != Kind::File) return std::nullopt;
  return n->bytes;
}

std::optional<MemoryEnv::Kind> MemoryEnv::kind(std::string_view path) const {
  std::shared_ptr<Node> n = nodeAt(path);
  if (!n) return std::nullopt;
  return n->kind;
}

// The paths come in the order of their upper-cased keys, but are spelt as the files and
// directories were made.
std::vector<std::string> MemoryEnv::filePaths() const {
  std::vector<std::string> out;
  for (const auto& [key, n] : nodes_) {
    if (n->kind != Kind::File) continue;
    // Each level of the key ("C:", "C:/A", "C:/A/B") by the name of its node.
    std::string path = key.substr(0, 2);
    // For "C:/A/B" the first step ends at 4 and adds the name of "C:/A", the second ends at 6 and
    // adds that of "C:/A/B".
    for (size_t at = 2; at < key.size();) {
      size_t next = std::min(key.find('/', at + 1), key.size());
      path += "\\" + node(key.substr(0, next))->name;
      at = next;
    }
    out.push_back(path);
  }
  return out;
}

// Kept apart from the mark that handles set, so closing a handle does not end the other run's
// hold. A path without a node is ignored.
void MemoryEnv::holdByAnotherRun(std::string_view path, bool held) {
  if (std::shared_ptr<Node> n = nodeAt(path)) n->heldByOther = held;
}

// The checks come before an existing file's bytes are touched: drive, existence, kind, then lock.
// An open that fails therefore leaves its content and time as they were.
std::unique_ptr<host::File> MemoryEnv::open(std::string_view path, host::Access access,
                                            host::Share share, host::Mode mode,
                                            host::OpenStatus* status) {
  OpenStatus dummy;
  OpenStatus& result = status ? *status : dummy;
  std::optional<Place> p = place(path);
  if (!p || !node(std::string(1, p->drive) + ":")) {
    result = OpenStatus::NotFound;  // no such drive
    return nullptr;
  }
  std::shared_ptr<Node> n = node(p->key);
  const bool denyWrite = share == host::Share::DenyWrite;
  const bool text = mode == host::Mode::Text;
  // These two never make a file; the other modes make one if its directory exists.
  if (access == Access::Read || access == Access::ReadWrite) {
    if (!n) {
      result = OpenStatus::NotFound;
      return nullptr;
    }
  } else {
    if (n && access == Access::CreateNew) {
      result = OpenStatus::Exists;
      return nullptr;
    }
    if (!n) {
      if (p->components.empty() || !parentIsDirectory(p->key)) {
        result = OpenStatus::NotFound;
        return nullptr;
      }
      n = std::make_shared<Node>();
      n->name = p->components.back();
      n->time = clock;
      nodes_[p->key] = n;
    }
  }
  // Only files open: a directory, a FIFO or a link loop in place of one fails.
  if (n->kind != Kind::File) {
    result = OpenStatus::Failed;
    return nullptr;
  }
  // Only an open with DenyWrite is refused by a hold. One with DenyNone succeeds beside a holder.
  if (denyWrite && (n->held || n->heldByOther)) {
    result = OpenStatus::Locked;
    return nullptr;
  }
  if (access == Access::Create || access == Access::CreateNew) {
    // The same node is emptied, so handles already open on the file see it empty too.
    n->bytes.clear();
    n->time = clock;
  }
  result = OpenStatus::Ok;
  return std::make_unique<MemoryFileHandle>(n, text, denyWrite);
}

// Lists the files in one directory that match the last component; directories and other kinds are
// left out, as are names that begin with a dot.
std::vector<host::FoundFile> MemoryEnv::findFiles(std::string_view pattern) {
  std::vector<host::FoundFile> found;
  const host::PathText split = host::splitLastComponent(pattern);
  if (split.name.empty()) return found;
  auto offer = [&](const Node& n) {
    if (n.kind == Kind::File && !n.name.empty() && n.name[0] != '.')
      found.push_back({n.name, int64_t(n.bytes.size()), n.time,
                       hostPath(std::string(split.dir) + n.name).value_or("")});
  };
  // A plain name needs no walk, and its lookup ignores case as any other does.
  if (!host::hasWildcards(split.name)) {
    if (std::shared_ptr<Node> n = nodeAt(pattern)) offer(*n);
    return found;
  }
  // The directory: the pattern with a plain last component, cut again.
  std::optional<Place> dir = place(std::string(split.dir) + "X");
  if (!dir) return found;
  // The closing '/' keeps C:/IN from taking in C:/INBOX. Keys are ordered, so all that lies below
  // the directory stands together from lower_bound on.
  const std::string prefix = parentKey(dir->key) + "/";
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    if (it->first.find('/', prefix.size()) != std::string::npos) continue;  // deeper down
    if (host::wildcardMatches(split.name, it->second->name)) offer(*it->second);
  }
  // The map's order is that of upper-cased keys, which differs: "a.txt" comes before "B.TXT"
  // there, but after it by name.
  std::sort(found.begin(), found.end(),
            [](const host::FoundFile& a, const host::FoundFile& b) { return a.name < b.name; });
  return found;
}

// Unlike findFiles it reports every kind and names with a dot, in key order. The callback runs
// during the walk, so it must not remove the entry it is given: the next step starts from that
// entry.
host::ReadStatus MemoryEnv::readDirectory(
    std::string_view path, const std::function<void(const host::DirectoryEntry&)>& entry) {
  std::optional<Place> p = place(path);
  if (!p) return host::ReadStatus::NotFound;
  std::shared_ptr<Node> dir = node(p->key);
  if (!dir) return host::ReadStatus::NotFound;
  if (dir->kind != Kind::Directory) return host::ReadStatus::Failed;
  const std::string prefix = p->key + "/";
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    if (it->first.find('/', prefix.size()) != std::string::npos) continue;  // deeper down
    const Node& n = *it->second;
    const host::EntryKind kind = n.kind == Kind::File        ? host::EntryKind::File
                                 : n.kind == Kind::Directory ? host::EntryKind::Directory
                                                             : host::EntryKind::Other;
    entry(host::DirectoryEntry{n.name, kind});
  }
  return host::ReadStatus::Ok;
}

bool MemoryEnv::setFileTime(std::string_view path, uint32_t time) {
  std::shared_ptr<Node> n = nodeAt(path);
  if (!n || n->kind != Kind::File) return false;
  n->time = time;
  return true;
}

// Made of the node's address, size and time. renameFile moves the node itself, so the identity
// goes with the file, while a file put anew at the same path has another node.
std::string MemoryEnv::fileIdentity(std::string_view path) {
  std::shared_ptr<Node> n = nodeAt(path);
  if (!n || n->kind != Kind::File) return {};
  // One word, as the host's.
  return std::to_string(reinterpret_cast<uintptr_t>(n.get())) + ":" +
         std::to_string(n->bytes.size()) + ":" + std::to_string(n->time);
}

// Two missing paths are not the same file, hence the check of x. Paths that differ only in case
// are.
bool MemoryEnv::sameFile(std::string_view a, std::string_view b) {
  std::shared_ptr<Node> x = nodeAt(a);
  return x && x == nodeAt(b);
}

host::PathStatus MemoryEnv::pathStatus(std::string_view path) {
  host::PathStatus out;
  std::optional<Place> p = place(path);
  if (!p) return out;
  if (std::shared_ptr<Node> n = node(p->key)) {
    out.kind = n->kind == Kind::File        ? host::PathKind::File
               : n->kind == Kind::Directory ? host::PathKind::Directory
                                            : host::PathKind::Other;
    out.writable = true;
    return out;
  }
  // For a path with nothing there, writable says whether a file could be made: its parent must be
  // a directory.
  out.writable = parentIsDirectory(p->key);
  return out;
}

// Makes one level only, and fails when anything is already there.
bool MemoryEnv::makeDirectory(std::string_view path) {
  std::optional<Place> p = place(path);
  if (!p || p->components.empty() || node(p->key) || !parentIsDirectory(p->key)) return false;
  auto n = std::make_shared<Node>();
  n->kind = Kind::Directory;
  n->name = p->components.back();
  nodes_[p->key] = n;
  return true;
}

// Refuses directories, so no node loses the levels above it. Handles on a removed file keep its
// node.
bool MemoryEnv::removeFile(std::string_view path) {
  std::optional<Place> p = place(path);
  if (!p) return false;
  std::shared_ptr<Node> n = node(p->key);
  if (!n || n->kind == Kind::Directory) return false;
  nodes_.erase(p->key);
  return true;
}

bool MemoryEnv::renameFile(std::string_view from, std::string_view to, host::RenameMode mode) {
  std::optional<Place> a = place(from);
  std::optional<Place> b = place(to);
  if (!a || !b || b->components.empty()) return false;
  std::shared_ptr<Node> n = node(a->key);
  if (!n || n->kind == Kind::Directory || !parentIsDirectory(b->key)) return false;
  if (std::shared_ptr<Node> there = node(b->key)) {
    if (mode == host::RenameMode::NoReplace || there->kind == Kind::Directory) return false;
  }
  // Erased before the new key is set: when a file is renamed onto its own name in another case,
  // both keys are equal, and the reverse order would lose it. n keeps the node alive in between.
  nodes_.erase(a->key);
  n->name = b->components.back();
  nodes_[b->key] = n;
  return true;
}

// Joins the name to the current directory as it stands, without resolving ".." or a drive in it. A
// directory that ends in a separator gets no second one.
std::string MemoryEnv::fullPath(std::string_view name) {
  std::string dir = currentDirectory_;
  if (dir.empty() || !host::isPathSeparator(dir.back())) dir += '\\';
  return dir + std::string(name);
}

std::optional<std::string> MemoryEnv::hostPath(std::string_view path) {
  std::optional<Place> p = place(path);
  if (!p || !node(std::string(1, p->drive) + ":")) return std::nullopt;
  // Each level that exists in the case in which it was made, the rest as
  // written, '/' between them: a path that opens the same file.
  std::string out = std::string(1, p->drive) + ":";
  std::string key = out;
  for (const std::string& c : p->components) {
    key += "/" + host::upperCased(c);
    std::shared_ptr<Node> n = node(key);
    // With a directory made as In, C:\IN\new.txt gives C:/In/new.txt.
    out += "/" + (n ? n->name : c);
  }
  return out;
}

// An entry may itself hold no value, which answers as a missing one does.
std::optional<std::string> MemoryEnv::variable(std::string_view name) {
  auto it = variables.find(std::string(name));
  return it == variables.end() ? std::nullopt : it->second;
}

// Taken as UTC, so results do not depend on the machine's time zone. The month counts from 0 and
// the year is the full one: time 0 gives day 1, month 0, year 1970.
host::LocalTime MemoryEnv::localTime(uint32_t time) {
  const time_t t = time_t(time);
  struct tm tm;
  if (!gmtime_r(&t, &tm)) return {};
  return {tm.tm_mday, tm.tm_mon, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace trq::test
