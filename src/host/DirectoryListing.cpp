// Directory listings and the store that keeps those of large directories
// between runs.
#include "host/DirectoryListing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/AsciiText.h"
#include "host/Descriptor.h"

namespace trq::host {

namespace {

// FNV-1a of the name in upper case.
uint32_t foldedHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 16777619u;
  return h;
}

// A stored listing: this header, then the names (textBytes), the starts
// (names x 4 bytes) and the table (slots x 4 bytes), all in the byte order
// of the machine that wrote them, which the header's byteOrder tells.
// checksum is that of the three parts.
struct StoredHeader {
  char magic[8];
  uint32_t version;
  uint32_t byteOrder;
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modifiedSeconds;
  int64_t modifiedNanoseconds;
  int64_t changedSeconds;
  int64_t changedNanoseconds;
  uint32_t names;
  uint32_t textBytes;
  uint32_t slots;
  uint32_t sorted;
  uint64_t checksum;
};
static_assert(sizeof(StoredHeader) == 96, "the stored header has no padding");

constexpr char kMagic[8] = {'T', 'R', 'Q', '2', 'N', 'A', 'M', 'E'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kByteOrder = 0x01020304;
constexpr uint64_t kLargestStored = uint64_t(1) << 30;  // bytes
// Temporary files a killed run left, and listings of directories long gone.
constexpr int64_t kStaleTemporarySeconds = 3600;
constexpr int64_t kStaleListingSeconds = 30 * 86400;

// Thirty-two bytes at a time in four lanes; what is left byte by byte.
uint64_t checksumOf(const char* p, size_t n) {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull, c = 0x9e3779b97f4a7c15ull,
           d = 0xc2b2ae3d27d4eb4full;
  auto mix = [](uint64_t lane, const char* at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    lane = (lane ^ word) * kPrime;
    return lane ^ (lane >> 29);
  };
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    a = mix(a, p + i);
    b = mix(b, p + i + 8);
    c = mix(c, p + i + 16);
    d = mix(d, p + i + 24);
  }
  uint64_t h = a ^ (b * 3) ^ (c * 5) ^ (d * 7);
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * kPrime;
  return h ^ n;
}

// Of the names, the starts and the table.
uint64_t checksumOf(const char* text, size_t textBytes, const char* starts, size_t startBytes,
                    const char* slots, size_t slotBytes) {
  return checksumOf(text, textBytes) ^ (checksumOf(starts, startBytes) * 0x9e3779b97f4a7c15ull) ^
         (checksumOf(slots, slotBytes) * 0xc2b2ae3d27d4eb4full);
}

std::string storedName(const DirectoryStamp& stamp) {
  char name[40];
  std::snprintf(name, sizeof name, "%016llx-%016llx.names", (unsigned long long)stamp.device,
                (unsigned long long)stamp.inode);
  return name;
}

bool settled(const DirectoryStamp& s, int64_t settleSeconds, int64_t nowSeconds,
             int64_t nowNanoseconds) {
  auto oldEnough = [&](int64_t seconds, int64_t nanoseconds) {
    const int64_t age = (nowSeconds - seconds) * 1000000000 + (nowNanoseconds - nanoseconds);
    return age >= settleSeconds * 1000000000;
  };
  return oldEnough(s.modifiedSeconds, s.modifiedNanoseconds) &&
         oldEnough(s.changedSeconds, s.changedNanoseconds);
}

// Removes what a killed run left and the listings of directories that have
// not been stored anew for a long time (a directory that is gone, or one
// that keeps its listing that long is simply read once more).
void pruneStore(const std::string& store, int64_t nowSeconds) {
  DIR* d = ::opendir(store.c_str());
  if (!d) return;
  while (struct dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    const bool temporary = name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
    const bool listing = name.size() > 6 && name.substr(name.size() - 6) == ".names";
    if (!temporary && !listing) continue;
    const std::string path = store + "/" + std::string(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int64_t age = nowSeconds - int64_t(st.st_mtim.tv_sec);
    if (age > (temporary ? kStaleTemporarySeconds : kStaleListingSeconds)) ::unlink(path.c_str());
  }
  ::closedir(d);
}

// The listing stored in the open file, read straight into its place.
bool loadFrom(int fd, const DirectoryStamp& stamp, DirectoryListing& listing) {
  struct stat st;
  StoredHeader h;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kLargestStored ||
      !readWhole(fd, reinterpret_cast<char*>(&h), sizeof h))
    return false;
  const DirectoryStamp stored{h.device,
                              h.inode,
                              h.size,
                              h.modifiedSeconds,
                              h.modifiedNanoseconds,
                              h.changedSeconds,
                              h.changedNanoseconds};
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion ||
      h.byteOrder != kByteOrder || !(stored == stamp))
    return false;
  const uint64_t body = uint64_t(h.textBytes) + 4 * uint64_t(h.names) + 4 * uint64_t(h.slots);
  // What must hold for every lookup to stay within the listing and end: a
  // table of a power of two slots with room to spare, names that end.
  if (sizeof h + body != uint64_t(st.st_size) || h.names > h.textBytes / 2 || h.slots < 16 ||
      (h.slots & (h.slots - 1)) != 0 || h.slots < 2 * uint64_t(h.names))
    return false;
  DirectoryListing out;
  out.text.resize(h.textBytes);
  out.starts.resize(h.names);
  out.byFolded.resize(h.slots);
  char* starts = reinterpret_cast<char*>(out.starts.data());
  char* slots = reinterpret_cast<char*>(out.byFolded.data());
  if (!readWhole(fd, out.text.data(), out.text.size()) ||
      !readWhole(fd, starts, 4 * out.starts.size()) ||
      !readWhole(fd, slots, 4 * out.byFolded.size()) ||
      checksumOf(out.text.data(), out.text.size(), starts, 4 * out.starts.size(), slots,
                 4 * out.byFolded.size()) != h.checksum)
    return false;
  // The checksum tells a stored listing from one damaged since. A start
  // within the text gives a name that ends there, and one with a separator
  // could lead out of the directory.
  if ((h.textBytes > 0 && out.text.back() != '\0') ||
      std::memchr(out.text.data(), '/', out.text.size()))
    return false;
  for (uint32_t start : out.starts)
    if (start >= h.textBytes) return false;
  size_t held = 0;
  for (uint32_t slot : out.byFolded) {
    if (slot > h.textBytes) return false;
    held += slot != 0;
  }
  if (held != h.names) return false;
  out.sorted = h.sorted != 0;
  out.stamp = stamp;
  listing = std::move(out);
  return true;
}

}  // namespace

void DirectoryListing::add(std::string_view name) {
  starts.push_back(uint32_t(text.size()));
  text += name;
  text += '\0';
}

void DirectoryListing::index() {
  size_t slots = 16;
  while (slots < 2 * starts.size()) slots *= 2;
  byFolded.assign(slots, 0);
  for (uint32_t start : starts) {
    size_t slot = foldedHash(at(start)) & (slots - 1);
    while (byFolded[slot] != 0) slot = (slot + 1) & (slots - 1);
    byFolded[slot] = start + 1;
  }
}

std::string_view DirectoryListing::findIgnoringCase(std::string_view name) const {
  std::string_view first;
  if (byFolded.empty()) return first;
  const size_t mask = byFolded.size() - 1;
  for (size_t slot = foldedHash(name) & mask; byFolded[slot] != 0; slot = (slot + 1) & mask) {
    const std::string_view there = at(byFolded[slot] - 1);
    if (equalsIgnoreCase(there, name) && (first.empty() || there < first)) first = there;
  }
  return first;
}

bool DirectoryListing::contains(std::string_view name) const {
  if (byFolded.empty()) return false;
  const size_t mask = byFolded.size() - 1;
  for (size_t slot = foldedHash(name) & mask; byFolded[slot] != 0; slot = (slot + 1) & mask)
    if (at(byFolded[slot] - 1) == name) return true;
  return false;
}

bool keepsDirectoryTimes(const std::string& hostDir) {
  struct statfs fs;
  if (::statfs(hostDir.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53ul:      // ext2, ext3, ext4
    case 0x58465342ul:  // XFS
    case 0x9123683Eul:  // Btrfs
    case 0xF2F52010ul:  // F2FS
    case 0x3153464Aul:  // JFS
    case 0x52654973ul:  // ReiserFS
    case 0xCA451A4Eul:  // bcachefs
    case 0x2FC12FC1ul:  // ZFS
    case 0x01021994ul:  // tmpfs
    case 0x794C7630ul:  // overlayfs (its upper directory's times)
      return true;
    default:
      return false;
  }
}

bool loadStoredListing(const StoreRules& rules, const DirectoryStamp& stamp,
                       DirectoryListing& listing) {
  if (rules.directory.empty()) return false;
  const std::string path = rules.directory + "/" + storedName(stamp);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool loaded = loadFrom(fd, stamp, listing);
  ::close(fd);
  return loaded;
}

void storeListing(const StoreRules& rules, const std::string& hostDir,
                  const DirectoryListing& listing, int64_t readSeconds, int64_t readNanoseconds) {
  if (rules.directory.empty() || listing.starts.size() < rules.fewestNames ||
      listing.text.size() > kLargestStored / 2 ||
      !settled(listing.stamp, rules.settleSeconds, readSeconds, readNanoseconds) ||
      !keepsDirectoryTimes(hostDir))
    return;

  StoredHeader h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.byteOrder = kByteOrder;
  h.device = listing.stamp.device;
  h.inode = listing.stamp.inode;
  h.size = listing.stamp.size;
  h.modifiedSeconds = listing.stamp.modifiedSeconds;
  h.modifiedNanoseconds = listing.stamp.modifiedNanoseconds;
  h.changedSeconds = listing.stamp.changedSeconds;
  h.changedNanoseconds = listing.stamp.changedNanoseconds;
  h.names = uint32_t(listing.starts.size());
  h.textBytes = uint32_t(listing.text.size());
  h.slots = uint32_t(listing.byFolded.size());
  h.sorted = listing.sorted ? 1 : 0;
  const char* starts = reinterpret_cast<const char*>(listing.starts.data());
  const char* slots = reinterpret_cast<const char*>(listing.byFolded.data());
  h.checksum = checksumOf(listing.text.data(), listing.text.size(), starts,
                          4 * listing.starts.size(), slots, 4 * listing.byFolded.size());
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  bytes.append(listing.text);
  bytes.append(starts, 4 * listing.starts.size());
  bytes.append(slots, 4 * listing.byFolded.size());

  // Written under a name of this process's own and renamed into place, so
  // that a reader finds the whole listing or none.
  const std::string name = storedName(listing.stamp);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%ld.tmp", long(::getpid()));
  const std::string temporary = rules.directory + "/." + name + suffix;
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno != ENOENT || ::mkdir(rules.directory.c_str(), 0777) != 0)) return;
  }
  if (fd < 0) return;
  const bool written = writeWhole(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0 || !written ||
      ::rename(temporary.c_str(), (rules.directory + "/" + name).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  pruneStore(rules.directory, readSeconds);
}

}  // namespace trq::host
