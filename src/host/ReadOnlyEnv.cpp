/*
 * Answers requests that would change the disk with a failure, and reads either from memory or from
 * the wrapped Env. serveFile() stores bytes under a key made from the translated path, and open()
 * and pathStatus() look there first, before they pass the request on. An open file shares
 * ownership of its bytes, so it can be read on after the path is served anew or no longer served.
 */
#include "host/ReadOnlyEnv.h"

#include <algorithm>
#include <cstring>

#include "host/AsciiText.h"
#include "host/TextMode.h"

namespace trq::host {

namespace {

// A file held in memory that can be read and positioned, never written.
class ServedFile : public File {
 public:
  ServedFile(std::shared_ptr<const std::string> bytes, Mode mode)
      : bytes_(std::move(bytes)), text_(mode == Mode::Text) {}

  // Text mode can shrink a piece, so the loop goes on until something is kept: with "\r\rA" and n
  // = 2 the first pass keeps nothing and the second returns 1. A 0 here would look like the end of
  // the file.
  long read(void* buffer, size_t n) override {
    if (ended_) return 0;
    char* out = static_cast<char*>(buffer);
    size_t delivered = 0;
    // A piece of carriage returns alone delivers nothing: read on, as from disk.
    while (delivered == 0 && position_ < bytes_->size()) {
      const size_t take = std::min(n, bytes_->size() - position_);
      std::memcpy(out, bytes_->data() + position_, take);
      position_ += take;
      delivered = text_ ? keepTextBytes(out, take, ended_) : take;
      if (ended_) break;
    }
    return static_cast<long>(delivered);
  }
  bool write(const void*, size_t) override { return false; }
  using File::write;
  bool seek(int64_t offset, Whence whence) override {
    const int64_t base = whence == Whence::Start     ? 0
                         : whence == Whence::Current ? int64_t(position_)
                                                     : int64_t(bytes_->size());
    // A position past the end is accepted; read() then returns 0.
    if (base + offset < 0) return false;
    position_ = size_t(base + offset);
    // A Ctrl-Z met earlier stops reading just until the next seek.
    ended_ = false;
    return true;
  }
  bool truncate(int64_t) override { return false; }
  bool flush() override { return true; }  // nothing is ever buffered
  int64_t size() override { return int64_t(bytes_->size()); }

 private:
  std::shared_ptr<const std::string> bytes_;
  bool text_;
  size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace

std::string ReadOnlyEnv::servedKey(std::string_view path) {
  std::optional<std::string> host = EnvWrapper::hostPath(path);
  // The prefixes keep a translated path and an untranslated text from meeting under one key.
  return host ? "host:" + upperCased(*host) : "text:" + upperCased(path);
}

std::shared_ptr<const std::string> ReadOnlyEnv::served(std::string_view path) {
  // Spares the path translation on each open while nothing is served.
  if (served_.empty()) return nullptr;
  auto it = served_.find(servedKey(path));
  return it == served_.end() ? nullptr : it->second;
}

void ReadOnlyEnv::serveFile(std::string_view path, std::string bytes) {
  served_[servedKey(path)] = std::make_shared<const std::string>(std::move(bytes));
}

void ReadOnlyEnv::stopServing(std::string_view path) {
  served_.erase(servedKey(path));
}

std::unique_ptr<File> ReadOnlyEnv::open(std::string_view path, Access access, Share, Mode mode,
                                        OpenStatus* status) {
  OpenStatus dummy;
  OpenStatus& result = status ? *status : dummy;
  // Tested before the served files, so that these refuse writing as well.
  if (access != Access::Read) {
    result = OpenStatus::Failed;
    return nullptr;
  }
  if (std::shared_ptr<const std::string> bytes = served(path)) {
    result = OpenStatus::Ok;
    return std::make_unique<ServedFile>(std::move(bytes), mode);
  }
  return EnvWrapper::open(path, Access::Read, Share::DenyNone, mode, status);
}

bool ReadOnlyEnv::makeDirectory(std::string_view) {
  return false;
}

bool ReadOnlyEnv::removeFile(std::string_view) {
  return false;
}

bool ReadOnlyEnv::renameFile(std::string_view, std::string_view, RenameMode) {
  return false;
}

PathStatus ReadOnlyEnv::pathStatus(std::string_view path) {
  if (served(path)) return {PathKind::File, false};
  return EnvWrapper::pathStatus(path);
}

}  // namespace trq::host
