// The setup check's look at the file base: FILESIDX.TS and FILECFG.TES as
// trq2's scan opens them, their records decoded by trq2's own decoders, the
// areas' directories and listings, and the indexed files on disk.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/SetupParts.h"
#include "output/LocalCopies.h"
#include "resolve/FileBase.h"
#include "resolve/FileBaseFormat.h"
#include "resolve/IndexReader.h"
#include "session/FileNames.h"

namespace trq::check {

namespace {

// How many names a finding about many index entries shows.
constexpr size_t kFirstFew = 5;
// Area numbers are unsigned 16-bit: no index entry names a later record.
constexpr size_t kMaxAreas = 65535;

struct Entry {
  std::string name;
  uint16_t area = 0;
};

// What the index says about one area, and what its directory is.
struct AreaUse {
  int entries = 0;
  bool directoryChecked = false;
  bool directoryThere = false;
};

// At most `limit` bytes of a binary file read through the Env; none when it
// cannot be opened.
std::unique_ptr<std::string> readUpTo(CheckEnv& env, const std::string& path, size_t limit) {
  auto file = env.open(path, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
  if (!file) return nullptr;
  auto bytes = std::make_unique<std::string>();
  char chunk[65536];
  while (bytes->size() < limit) {
    long n = file->read(chunk, std::min(sizeof chunk, limit - bytes->size()));
    if (n <= 0) break;
    bytes->append(chunk, size_t(n));
  }
  return bytes;
}

// The directory that the scan looks for the area's files in.
std::string areaDirectory(const AreaRecord& a) {
  return a.filePath.empty() ? std::string("\\") : a.filePath;
}

// The classes that search an area of this level.
std::string searchedBy(const Settings& cfg, uint16_t level) {
  static const char* const kClassNames[] = {"Unsecure", "Secure", "Listed"};
  std::vector<std::string> classes;
  for (int k = 0; k < 3; ++k)
    if (int32_t(level) <= cfg.maxLevel[size_t(k)]) classes.emplace_back(kClassNames[k]);
  if (classes.size() == 3) return "searched for every class";
  if (classes.empty()) return "searched for no class";
  std::string out = "searched for " + classes[0];
  for (size_t k = 1; k < classes.size(); ++k) out += " and " + classes[k];
  return out + " only";
}

std::string firstNames(const std::vector<Entry>& entries, size_t total) {
  std::string out;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (k) out += ", ";
    out += entries[k].name + " (area " + std::to_string(entries[k].area) + ")";
  }
  if (total > entries.size()) out += " and " + std::to_string(total - entries.size()) + " more";
  return out;
}

// An indexed file's path as a match names it (its area's directory with a
// separator at its end, and the name), as DOWNLOAD.LOG shows it.
std::string shownFilePath(const AreaRecord& a, const std::string& name) {
  const std::string& dir = a.filePath;
  return dir + (dir.empty() || !isPathSeparator(dir.back()) ? "\\" : "") + name;
}

// Whether the file that an index entry names is on disk where the scan
// looks for it: the search finds one file, and that file has the entry's
// name (a name with a wildcard or a separator finds none of that name).
bool onDisk(CheckEnv& env, const AreaRecord& a, const std::string& name) {
  for (const host::FoundFile& f : env.findFiles(indexedFilePath(a.filePath, name)))
    if (equalsIgnoreCase(f.name, name)) return true;
  return false;
}

}  // namespace

void checkFileBase(SetupContext& c) {
  const Settings& cfg = c.session.settings;
  const std::string indexPath = cfg.bbsDir.str() + std::string(fileNames::kIndex);
  const std::string areaPath = cfg.bbsDir.str() + std::string(fileNames::kAreas);

  // trq2's own scan decides whether a run can go on: with no request and no
  // magic match it opens the two files and reads no record. When it cannot,
  // its message is the finding about the first file it cannot open.
  Session probe(c.env);
  probe.settings = cfg;
  probe.policy.writes = false;
  RecordKeeper keeper = recordKeeper(probe);
  const std::unique_ptr<CopyFiles> copies = localCopyFiles(keeper, probe.policy);
  const Status scanned = scanFileBase(probe.env, probe.settings, probe.caller, probe.requests,
                                      probe.matches, *copies, nullptr);
  c.env.takeConsole();

  // The index is read in blocks below; the area numbers of its records are
  // 16-bit, so no record beyond area 65535 can be named.
  auto index = c.env.open(indexPath, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
  std::unique_ptr<std::string> areaBytes =
      readUpTo(c.env, areaPath, kMaxAreas * kAreaRecordSize + kAreaRecordSize);
  bool told = scanned.isOk();
  // trq2's own message stays as it is; what keeps the file from the user
  // trq2 runs as follows it.
  auto unreadable = [&](const std::string& topic, const std::string& path) {
    c.about(Verdict::Error, topic,
            (told ? c.where(path) + " cannot be read" : endedText(scanned)) + c.whyUnreadable(path),
            path);
    told = true;
  };
  if (!index) unreadable("FILESIDX.TS", indexPath);
  if (!areaBytes) unreadable("FILECFG.TES", areaPath);
  if (!told) c.add(Verdict::Error, "file base", endedText(scanned));
  if (!index || !areaBytes) return;

  std::vector<AreaRecord> areas;
  for (size_t at = 0; at + kAreaRecordSize <= areaBytes->size(); at += kAreaRecordSize)
    areas.push_back(
        decodeAreaRecord(reinterpret_cast<const unsigned char*>(areaBytes->data() + at)));
  if (areas.size() > kMaxAreas) areas.resize(kMaxAreas);
  const size_t areaRest = areaBytes->size() % kAreaRecordSize;

  std::map<uint16_t, AreaUse> used;
  std::vector<Entry> noRecord, notOnDisk;
  size_t noRecordCount = 0, notOnDiskCount = 0;
  auto checkEntry = [&](const unsigned char* record) {
    IndexRecord r = decodeIndexRecord(record);
    r.fileName = indexedName(record);
    if (r.area == 0 || r.area > areas.size()) {
      if (noRecord.size() < kFirstFew) noRecord.push_back({r.fileName, r.area});
      ++noRecordCount;
      return;
    }
    const AreaRecord& a = areas[r.area - 1];
    AreaUse& u = used[r.area];
    ++u.entries;
    if (!u.directoryChecked) {
      u.directoryChecked = true;
      u.directoryThere = c.env.pathStatus(areaDirectory(a)).kind == host::PathKind::Directory;
    }
    if (!u.directoryThere) return;  // told once for the area
    if (!onDisk(c.env, a, r.fileName)) {
      if (notOnDisk.size() < kFirstFew) notOnDisk.push_back({r.fileName, r.area});
      ++notOnDiskCount;
    }
  };
  // The index in blocks of whole records, as the scan reads it: a part
  // record may be left at its end.
  size_t entryCount = 0;
  size_t indexRest = 0;
  {
    IndexReader blocks(*index, kIndexBlockRecords);
    for (IndexReader::Block b = blocks.next(); b.records > 0; b = blocks.next()) {
      for (size_t k = 0; k < b.records; ++k) checkEntry(b.data + k * kIndexRecordSize);
      entryCount += b.records;
    }
    indexRest = blocks.partRecordBytes();
  }
  index.reset();

  c.about(entryCount ? Verdict::Ok : Verdict::Warning, "FILESIDX.TS",
          c.where(indexPath) + ": " + std::to_string(entryCount) + " entries" +
              (entryCount ? "" : ", so no request is found in the file base"),
          indexPath);
  if (indexRest)
    c.about(Verdict::Warning, "FILESIDX.TS",
            "ends in " + std::to_string(indexRest) +
                " bytes that are not a whole record of 15: passed over",
            indexPath);
  c.about(Verdict::Ok, "FILECFG.TES",
          c.where(areaPath) + ": " + std::to_string(areas.size()) + " areas, " +
              std::to_string(used.size()) + " of them with files in the index",
          areaPath);
  if (areaRest)
    c.about(Verdict::Warning, "FILECFG.TES",
            "ends in " + std::to_string(areaRest) +
                " bytes that are not a whole record of 266: that area has no record",
            areaPath);
  if (noRecordCount)
    c.about(Verdict::Warning, "FILESIDX.TS",
            std::to_string(noRecordCount) + " entries name an area that FILECFG.TES has no " +
                "record of (it has " + std::to_string(areas.size()) +
                "), so they are never sent: " + firstNames(noRecord, noRecordCount),
            indexPath);

  for (const auto& [number, u] : used) {
    const AreaRecord& a = areas[number - 1];
    const std::string topic = "area " + std::to_string(number);
    const std::string dir = areaDirectory(a);
    const std::string files = std::to_string(u.entries) + (u.entries == 1 ? " file" : " files");
    if (a.areaFlags & kAreaFlagCopyLocal) c.anyCopyLocalArea = true;
    if (u.directoryThere) {
      c.about(Verdict::Ok, topic,
              c.where(dir) + ", level " + std::to_string(a.level) + " (" +
                  searchedBy(cfg, a.level) + "), " + files,
              dir);
    } else {
      const std::string why = unmappedDrive(c.env, dir);
      c.about(Verdict::Error, topic,
              "the directory " + c.where(dir) + (why.empty() ? " does not exist" : "") +
                  ": none of its " + files + " can be sent",
              dir);
    }
    if (a.listingPath.empty()) {
      c.add(Verdict::Warning, topic, "names no listing: its files are sent without description");
      continue;
    }
    auto listing =
        c.env.open(a.listingPath, host::Access::Read, host::Share::DenyNone, host::Mode::Text);
    if (listing)
      c.about(Verdict::Ok, topic, "listing " + c.where(a.listingPath), a.listingPath);
    else if (u.directoryThere)
      // The listing is opened for a file of the area that is sent.
      c.about(Verdict::Warning, topic,
              "the listing " + c.where(a.listingPath) +
                  " cannot be read: for a file of the area that it sends, trq2 prints \"Error: "
                  "can't open file listing " +
                  a.listingPath + " for reading\" and sends the file without description" +
                  c.whyUnreadable(a.listingPath),
              a.listingPath);
    else
      c.about(Verdict::Warning, topic,
              "the listing " + c.where(a.listingPath) + " cannot be read either" +
                  c.whyUnreadable(a.listingPath),
              a.listingPath);
  }
  if (const size_t unused = areas.size() - used.size())
    c.add(Verdict::Ok, "FILECFG.TES",
          std::to_string(unused) +
              (unused == 1 ? " area has no files in the index and is not looked at"
                           : " areas have no files in the index and are not looked at"));

  for (const Entry& e : notOnDisk) {
    const std::string path = shownFilePath(areas[e.area - 1], e.name);
    c.about(Verdict::Warning, "FILESIDX.TS",
            e.name + " (area " + std::to_string(e.area) + ") is not on disk: " + c.where(path),
            path);
  }
  if (notOnDiskCount > notOnDisk.size())
    c.add(Verdict::Warning, "FILESIDX.TS",
          std::to_string(notOnDiskCount) + " entries in all name a file that is not on disk; " +
              "the first " + std::to_string(notOnDisk.size()) + " are above");
}

}  // namespace trq::check
