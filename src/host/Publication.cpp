// Publishing a file under a temporary name (the contract is in host/Env.h).
#include <memory>
#include <string>

#include "host/Env.h"
#include "host/PathRules.h"

namespace trq::host {

namespace {

// Notes a write that fails, so that a file that is not whole is never
// published.
class CheckedFile : public FileWrapper {
 public:
  // The flag is the Publication's own failed_, so the Publication must outlive this file.
  CheckedFile(std::unique_ptr<File> file, bool& failed)
      : FileWrapper(std::move(file)), failed_(failed) {}
  bool write(const void* data, size_t n) override {
    if (!FileWrapper::write(data, n)) failed_ = true;
    // After one failure every later call reports false too, even when its own bytes went through.
    return !failed_;
  }
  using File::write;
  bool truncate(int64_t length) override {
    if (!FileWrapper::truncate(length)) failed_ = true;
    return !failed_;
  }

 private:
  bool& failed_;
};

}  // namespace

bool Publication::create(Mode mode, OpenStatus* status) {
  discard();
  published_ = false;
  failed_ = false;
  auto file = env_.open(temporary_, Access::CreateNew, Share::DenyNone, mode, status);
  if (!file) return false;
  file_ = std::make_unique<CheckedFile>(std::move(file), failed_);
  created_ = true;
  return true;
}

bool Publication::finish() {
  // Once the file is closed, a repeated call gives the earlier result again; after discard() it
  // gives false.
  if (!file_) return created_ && !failed_;
  bool ended = lasting_ == Lasting::Crash ? file_->sync() : file_->flush();
  // close() stands first so that it runs even when the sync or flush failed.
  ended = file_->close() && ended;
  file_.reset();
  if (!ended) failed_ = true;
  return !failed_;
}

bool Publication::publish(std::string_view finalPath, RenameMode mode) {
  if (!finish() || published_) return false;
  if (!env_.renameFile(temporary_, finalPath, mode)) return false;
  // Set before the directory sync: if that fails the result is false, yet the rename stands and
  // discard() must not remove anything.
  published_ = true;
  if (lasting_ == Lasting::Crash) {
    std::string_view dir = splitLastComponent(finalPath).dir;
    if (!env_.syncDirectory(dir.empty() ? std::string_view(".") : dir)) return false;
  }
  return true;
}

void Publication::discard() {
  file_.reset();
  // Without created_, a failed create would remove a file that someone else has under this name.
  if (created_ && !published_) env_.removeFile(temporary_);
  created_ = false;
}

}  // namespace trq::host
