/*
 * Implements files whose contents and failures a test controls, and a lock on a real file. The
 * file in memory has one position, shared by reads, writes and seeks. The failing file compares a
 * running byte count with its limits and stays broken once one is crossed.
 */
#include "TestFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

namespace trq::test {

long MemoryFile::read(void* buffer, size_t n) {
  size_t k = position_ < bytes.size() ? std::min(n, bytes.size() - position_) : 0;
  bytes.copy(static_cast<char*>(buffer), k, position_);
  position_ += k;
  return long(k);
}

bool MemoryFile::write(const void* data, size_t n) {
  // A seek may go past the end; the gap is filled with zero bytes.
  if (position_ > bytes.size()) bytes.resize(position_);
  // Replaces up to the end and appends the rest: 5 bytes written at position 8 of 10 replace 2 and
  // leave 13.
  bytes.replace(position_, std::min(n, bytes.size() - position_), static_cast<const char*>(data),
                n);
  position_ += n;
  return true;
}

bool MemoryFile::seek(int64_t offset, host::Whence whence) {
  int64_t base = whence == host::Whence::Start ? 0
                 : whence == host::Whence::End ? int64_t(bytes.size())
                                               : int64_t(position_);
  if (base + offset < 0) return false;
  position_ = size_t(base + offset);
  return true;
}

bool MemoryFile::truncate(int64_t length) {
  bytes.resize(size_t(length));
  return true;
}

bool FaultyFile::write(const void* data, size_t n) {
  if (broken_) return false;
  const int64_t wanted = int64_t(n);
  if (faults_.writesFailAfter && written_ + wanted > *faults_.writesFailAfter) {
    broken_ = true;
    return false;
  }
  if (faults_.spaceLeft && written_ + wanted > *faults_.spaceLeft) {
    broken_ = true;
    // With spaceLeft 100 and 90 written, a write of 20 lands 10 and fails.
    const int64_t fits = std::max<int64_t>(0, *faults_.spaceLeft - written_);
    if (fits > 0) {
      // What fits lands on the disk; the write still fails.
      if (FileWrapper::write(data, size_t(fits))) written_ += fits;
    }
    return false;
  }
  if (!FileWrapper::write(data, n)) return false;
  written_ += wanted;
  return true;
}

HeldFile::HeldFile(const std::string& hostPath) {
  fd_ = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Waits until any other holder lets go. Closing the descriptor drops the lock.
  if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

void HeldFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace trq::test
