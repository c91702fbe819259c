// The test doubles of files, for every suite and the benchmarks: a file in
// memory, a file that counts its reads, a file that fails as a full or
// broken disk would, and a lock held the way another run holds a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/Env.h"

namespace trq::test {

// A file in memory: what is written into it is kept in bytes.
class MemoryFile : public host::File {
 public:
  std::string bytes;
  long read(void* buffer, size_t n) override;
  bool write(const void* data, size_t n) override;
  using File::write;
  bool seek(int64_t offset, host::Whence whence) override;
  bool truncate(int64_t length) override;
  bool flush() override { return true; }
  int64_t size() override { return int64_t(bytes.size()); }

 private:
  size_t position_ = 0;
};

// Counts the reads of the file it wraps into a counter of the caller's.
class CountingFile : public host::FileWrapper {
 public:
  CountingFile(std::unique_ptr<host::File> file, long& reads)
      : FileWrapper(std::move(file)), reads_(reads) {}
  long read(void* buffer, size_t n) override {
    ++reads_;
    return FileWrapper::read(buffer, n);
  }

 private:
  long& reads_;
};

// How a file fails. Bytes are counted as they are given to write (before a
// text-mode file turns LF into CR LF), from the open of the file.
struct FileFaults {
  // The paths (as given to open) of the files, opened for anything but
  // reading, that get these faults; none: no file does.
  std::function<bool(std::string_view path)> appliesTo = nullptr;
  // An I/O error: this many bytes are written, the write that would go past
  // them fails and writes nothing, and so does every write after it.
  std::optional<int64_t> writesFailAfter = std::nullopt;
  // A full disk: this many bytes still fit (0: none). A write that needs more
  // writes what fits and fails, and every write after it fails.
  std::optional<int64_t> spaceLeft = std::nullopt;
  // flush() and sync() fail (and write nothing out).
  bool flushFails = false;
  // close() fails, as a network file system's close may tell a full disk.
  bool closeFails = false;
};

// A file that fails as the faults say; reads and seeks pass through.
class FaultyFile : public host::FileWrapper {
 public:
  FaultyFile(std::unique_ptr<host::File> file, const FileFaults& faults)
      : FileWrapper(std::move(file)), faults_(faults) {}
  bool write(const void* data, size_t n) override;
  using File::write;
  bool flush() override { return !faults_.flushFails && FileWrapper::flush(); }
  bool sync() override { return !faults_.flushFails && FileWrapper::sync(); }
  bool close() override { return FileWrapper::close() && !faults_.closeFails; }

 private:
  FileFaults faults_;
  int64_t written_ = 0;
  bool broken_ = false;  // a write has failed: every later one fails too
};

// Holds a file the way another run holds it (deny-write) until released.
// The file is created when it does not exist, for its user alone (as a run
// makes its lock files and records).
class HeldFile {
 public:
  explicit HeldFile(const std::string& hostPath);
  ~HeldFile() { release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  void release();

 private:
  int fd_ = -1;
};

}  // namespace trq::test
