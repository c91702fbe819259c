// TRQ7.RUN, the record of a gone run, as removeDeadRunLeftovers reads it:
// whatever the record holds, the cleanup changes no file, removes only the
// record and the files that its whole lines name (a temporary by its TEMP
// line when its name has the shape of the run's temporaries, a placed file
// by a FILE line that carries its identity), nothing while its run is alive
// or its files may still be sent, and the record once it is done with it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "SessionPhases.h"
#include "host/AsciiText.h"
#include "host/PathRules.h"
#include "output/RunRecord.h"
#include "session/LineReader.h"

namespace {

using namespace trq;

// The files that a gone run may have left, and some that no run made.
constexpr const char* kFiles[] = {
    "C:\\COPY\\A.ZIP",     "C:\\COPY\\.TRQ7-1.tmp", "C:\\OUT\\.TRQ7-2.tmp", "C:\\OUT\\3B9ACA00.PKT",
    "C:\\TS\\FILESIDX.TS", "C:\\TRQ\\TRQ.CFG",      "C:\\IN\\FILES.REQ",
};
constexpr const char* kRecord = "C:\\TRQ\\TRQ7.RUN";
constexpr const char* kList = "C:\\OUT\\SESSION.RSP";

// The lines of the record as a reader of whole lines sees them: CR dropped,
// Ctrl-Z the end, a last line without its line feed not there, a NUL the
// end of its line's text; a line longer than a line can be is none (empty).
std::vector<std::optional<std::string>> wholeLines(std::string_view bytes) {
  std::vector<std::optional<std::string>> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.size() <= kLineCapacity)
      lines.push_back(line.substr(0, line.find('\0')));
    else
      lines.emplace_back();
    line.clear();
  }
  return lines;
}

// ".TRQ7-<digits>.tmp" in any case, the temporaries of the record's run.
bool isTemporaryOfRun7(std::string_view path) {
  const std::string name = host::upperCased(host::splitLastComponent(path).name);
  if (name.size() < 11 || name.compare(0, 6, ".TRQ7-") != 0 ||
      name.compare(name.size() - 4, 4, ".TMP") != 0)
    return false;
  for (size_t i = 6; i < name.size() - 4; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// The rest of a line after its key and a space.
std::optional<std::string> after(const std::optional<std::string>& line, std::string_view key) {
  if (!line || line->size() <= key.size() || line->compare(0, key.size(), key) != 0 ||
      (*line)[key.size()] != ' ')
    return std::nullopt;
  return line->substr(key.size() + 1);
}

}  // namespace

// The first byte: the record's age (its low two bits: now, two minutes, a
// day less a minute, a day and a minute), 0x04 its run is alive, 0x08 the
// response list that the seeds name is there. Then the record; a FILE line
// whose identity is "=" carries the identity of the file it names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view input = fuzz::bytesOf(data + 1, size - 1);
  fuzz::FuzzSession f;
  test::MemoryEnv& env = f.env;
  for (const char* path : kFiles) env.putFile(path, path);
  if (flags & 0x08) env.putFile(kList, "+C:/COPY/A.ZIP\r\n");

  std::string record;
  for (size_t from = 0; from < input.size();) {
    const size_t end = std::min(input.find('\n', from), input.size() - 1) + 1;
    std::string line(input.substr(from, end - from));
    if (line.rfind("FILE = ", 0) == 0) {
      std::string path = line.substr(7);
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      const std::string identity = env.fileIdentity(path);
      if (!identity.empty()) line = "FILE " + identity + line.substr(6);
    }
    record += line;
    from = end;
  }
  const uint32_t ages[] = {0, 120, kSentRecordAge - 60, kSentRecordAge + 60};
  const uint32_t age = ages[flags & 0x03];
  const bool alive = (flags & 0x04) != 0;
  env.putFile(kRecord, record, env.clock - age);
  if (alive) env.holdByAnotherRun(kRecord, true);

  // What the record says, by its whole lines, and what may go by it: the
  // host paths of its temporaries, and of its placed files with their
  // identities.
  const std::vector<std::optional<std::string>> lines = wholeLines(record);
  const bool isRecord = !lines.empty() && after(lines[0], "RUN");
  bool sent = false;
  std::string listTemporary;  // the temporary that the list was renamed from; empty: none
  std::optional<std::string> list;
  std::vector<std::string> temporaries;
  std::vector<std::pair<std::string, std::string>> placed;
  for (size_t i = 1; isRecord && i < lines.size(); ++i) {
    if (lines[i] == "SENT") sent = true;
    if (auto from = after(lines[i], "SENT")) {
      sent = true;
      listTemporary = *from;
    }
    if (auto path = after(lines[i], "LIST")) list = path;
    // Only a name of the shape that the record's run gives its temporaries.
    if (auto path = after(lines[i], "TEMP"); path && isTemporaryOfRun7(*path))
      temporaries.push_back(env.hostPath(*path).value_or(""));
    if (auto rest = after(lines[i], "FILE")) {
      const size_t space = rest->find(' ');
      if (space != std::string::npos && space > 0 && space + 1 < rest->size())
        placed.push_back(
            {rest->substr(0, space), env.hostPath(rest->substr(space + 1)).value_or("")});
    }
  }
  // A file is there when it is not missing, whatever stands there.
  auto there = [&](const std::string& path) {
    host::OpenStatus status = host::OpenStatus::NotFound;
    env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Binary, &status);
    return status != host::OpenStatus::NotFound;
  };
  // The list was put in place (not left under its temporary name), and it
  // may still be sent: the record is young, or the list it names is there.
  const bool inPlace = sent && (listTemporary.empty() || !there(listTemporary));
  const bool mayBeSent =
      inPlace && (age < kSentRecordAge || (list && !list->empty() && there(*list)));
  std::map<std::string, std::pair<std::string, std::string>> before;  // bytes, identity
  for (const std::string& path : env.filePaths())
    before[path] = {*env.file(path), env.fileIdentity(path)};

  trq::test::removeDeadRunLeftovers(f.s);

  const std::string recordHost = env.hostPath(kRecord).value_or("");
  bool removed = false;
  for (const auto& [path, was] : before) {
    const std::string host = env.hostPath(path).value_or("");
    const std::optional<std::string> now = env.file(path);
    if (now) {
      FUZZ_CHECK(*now == was.first);  // nothing is changed
      continue;
    }
    if (host == recordHost) continue;
    removed = true;
    bool named = false;
    for (const std::string& t : temporaries) named = named || t == host;
    for (const auto& [identity, p] : placed) named = named || (identity == was.second && p == host);
    FUZZ_CHECK(named);
  }
  const bool recordGone = !env.file(kRecord);
  // A live run's record, one only just made, and one whose files may still
  // be sent are left as they are; any other is done with and goes.
  const bool left = alive || (!isRecord && age < 60) || (isRecord && mayBeSent);
  FUZZ_CHECK(left ? !removed && !recordGone : recordGone);
  return 0;
}
