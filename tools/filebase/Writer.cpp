/*
 * Turns a Description into bytes and puts them on disk. The free functions build the contents in
 * memory without touching the disk, and Writer::write then creates directories, sample files,
 * listings and the two base files in that order. Writer keeps no state between calls beyond its
 * references to the environment and the error stream. The first failed file ends the run through
 * failed, which reports the path.
 */
#include "filebase/Writer.h"

#include "host/FileOps.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "session/Configuration.h"
#include "session/FileNames.h"
#include "session/RunParts.h"
#include "session/Text.h"

namespace trq::filebase {

using host::Access;
using host::Mode;
using host::Share;

std::string bbsDirectory(const Description& d, host::Env& env) {
  if (!d.bbsDir.empty()) return d.bbsDir;
  return tessaranTaken(env).value_or(std::string(kDefaultBbsDir));
}

std::string indexBytes(const Description& d) {
  std::string bytes(d.index.size() * kIndexRecordSize, '\0');
  for (size_t i = 0; i < d.index.size(); ++i) {
    auto* p = reinterpret_cast<unsigned char*>(bytes.data() + i * kIndexRecordSize);
    encodeIndexRecord(d.index[i], p);
    // A name of 13 characters fills the field and has no NUL; it is stored as is.
    const std::string& name = d.index[i].fileName;
    if (name.size() == kIndexNameField)
      std::copy(name.begin(), name.end(), bytes.begin() + ptrdiff_t(i * kIndexRecordSize));
  }
  return bytes;
}

std::string areaBytes(const Description& d) {
  std::string bytes(size_t(areaRecordCount(d)) * kAreaRecordSize, '\0');
  for (const auto& [n, a] : d.areas) {
    // Area numbers start at 1, so area 3 goes to offset 2 * kAreaRecordSize. Numbers missing from
    // the map keep the zero bytes the string was filled with.
    auto* p = reinterpret_cast<unsigned char*>(bytes.data() + (n - 1) * kAreaRecordSize);
    encodeAreaRecord(a.record, p);
    // The first field is not read by trq2; it holds the area's name.
    putFieldText(p, kAreaTextField, a.name);
  }
  return bytes;
}

std::string listingText(const Listing& l) {
  std::string text;
  for (const auto& line : l.lines) text += line + "\n";
  return text;
}

Writer::Writer(host::Env& env, std::ostream& errors) : env_(env), errors_(errors) {}

bool Writer::write(const Description& d, std::string_view bbsDir) {
  makeDirectories(bbsDir);
  for (const auto& dir : d.directories) makeDirectories(dir);
  for (const auto& [n, a] : d.areas)
    if (!a.record.filePath.empty()) makeDirectories(a.record.filePath);

  // Files and listings come before the index and area files, so a failure here leaves the old base
  // files unreplaced.
  for (const auto& f : d.files)
    if (!writeDiskFile(f)) return false;
  for (const auto& l : d.listings)
    if (!writeFile(l.path, listingText(l), Mode::Text)) return false;
  return writeFile(joinPath(bbsDir, fileNames::kIndex), indexBytes(d), Mode::Binary) &&
         writeFile(joinPath(bbsDir, fileNames::kAreas), areaBytes(d), Mode::Binary);
}

void Writer::makeDirectories(std::string_view dir) {
  host::makeDirectoryLevels(env_, dir, host::LastComponent::Directory);
}

void Writer::makeParent(const std::string& path) {
  host::makeDirectoryLevels(env_, path, host::LastComponent::File);
}

// The bytes go to path + ".new" first and take the final name only in publish, so the temporary is
// in the same directory as its target. Empty content still publishes an empty file.
bool Writer::writeFile(const std::string& path, const std::string& bytes, Mode mode) {
  makeParent(path);
  // Part of a file base, which trq2 may read at any moment and which must
  // outlive a crash of the machine.
  host::Publication file(env_, path + ".new", host::Lasting::Crash);
  env_.removeFile(file.temporary());  // left by a run that was killed
  if (!file.create(mode)) return failed(path);
  if (!bytes.empty()) (void)file.file().write(bytes.data(), bytes.size());
  if (!file.publish(path, host::RenameMode::Replace)) return failed(path);
  return true;
}

bool Writer::writeDiskFile(const DiskFile& d) {
  makeParent(d.path);
  auto f = env_.open(d.path, Access::Create, Share::DenyNone, Mode::Binary);
  if (!f) return failed(d.path);
  // A negative size means one copy of the pattern; zero makes an empty file.
  int64_t size = d.size >= 0 ? d.size : int64_t(d.pattern.size());
  std::string block;
  while (block.size() < 65536) block += d.pattern;
  int64_t offset = 0;
  while (offset < size) {
    // The block holds whole copies of the pattern, which must not be empty, so consecutive writes
    // continue it without a break. A 3-byte pattern gives a block of 65538 bytes; for a size of
    // 70000 the loop writes 65538 bytes, then 4462.
    size_t start = size_t(offset % int64_t(d.pattern.size()));
    size_t n = size_t(std::min<int64_t>(size - offset, int64_t(block.size() - start)));
    if (!f->write(block.data() + start, n)) return failed(d.path);
    offset += int64_t(n);
  }
  if (!f->flush()) return failed(d.path);
  // Closed before the time is set, so that closing the file cannot change the time afterwards.
  f.reset();
  if (d.time && !env_.setFileTime(d.path, uint32_t(*d.time))) return failed(d.path);
  return true;
}

// Gives false in every case, so that callers can report and leave in one return statement.
bool Writer::failed(const std::string& path) {
  auto host = env_.hostPath(path);
  errors_ << "trq2-filebase: cannot write " << path;
  if (host) errors_ << " (" << *host << ")";
  errors_ << "\n";
  return false;
}

}  // namespace trq::filebase
