/*
 * Makes a local copy in steps behind one interface: prepare fills a temporary file, place gives it
 * its final name, and discard drops it. localCopyFiles picks between a form that does this and one
 * that only queries path status, so a caller can go through the same steps with either. In the
 * writing form, place yields nothing unless prepare has succeeded before it.
 */
#include "output/LocalCopies.h"

#include <new>
#include <optional>
#include <string>

#include "host/FileOps.h"

namespace trq {

namespace {

constexpr size_t kCopyBufferSize = 1024;

class WrittenCopies final : public CopyFiles {
 public:
  explicit WrittenCopies(RecordKeeper& keeper) : keeper_(keeper) {}

  bool prepare(const std::string& source, int64_t size, const std::string& dir) override {
    host::Publication& out =
        copy_.emplace(keeper_.env, temporaryPath(keeper_, dir), host::Lasting::Session);
    const CopyResult result =
        out.create(host::Mode::Binary) ? copyFile(keeper_.env, source, out.file()) : CopyResult{};
    // The byte count must match too: with size 5000, a source that ends cleanly after 4096 bytes
    // is discarded, not published.
    if (result.status == CopyResult::Status::Copied && result.bytes == size && out.finish())
      return true;
    discard();
    return false;
  }

  std::optional<std::string> place(const std::string& path) override {
    if (!copy_) return std::nullopt;
    std::optional<std::string> placed = placeFile(keeper_.env, keeper_.record, *copy_, path);
    // After a failed placing the copy stays pending, so place can be called again with another
    // path, or discard can remove it.
    if (placed) copy_.reset();
    return placed;
  }

  void discard() override {
    if (copy_) discardTemporary(keeper_.env, keeper_.record, *copy_);
    copy_.reset();
  }

 private:
  RecordKeeper& keeper_;
  // Set from prepare until place succeeds or discard runs; empty means there is nothing to place
  // or remove.
  std::optional<host::Publication> copy_;
};

class LookedAtCopies final : public CopyFiles {
 public:
  explicit LookedAtCopies(host::Env& env) : env_(env) {}

  bool prepare(const std::string&, int64_t, const std::string& dir) override {
    const host::PathStatus st = env_.pathStatus(dir);
    return st.kind == host::PathKind::Directory && st.writable;
  }

  std::optional<std::string> place(const std::string& path) override {
    // Anything already at the path, a directory included, makes the name unavailable.
    if (env_.pathStatus(path).kind != host::PathKind::Missing) return std::nullopt;
    return host::hostPathOrText(env_, path);
  }

  void discard() override {}

 private:
  host::Env& env_;
};

}  // namespace

CopyResult copyFile(host::Env& env, std::string_view source, host::File& destination) {
  using Copy = CopyResult::Status;
  auto in = env.open(source, host::Access::Read, host::Share::DenyNone, host::Mode::Binary);
  if (!in) return {Copy::Failed, 0};
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
  if (!buffer) return {Copy::Failed, 0};
  CopyResult result{Copy::Copied, 0};
  for (;;) {
    // A 2500-byte source is read as 1024, 1024 and 452 bytes, then 0.
    long n = in->read(buffer.get(), kCopyBufferSize);
    if (n == 0) break;  // the end of the source
    // A failed read or write ends the copy: the count says what really arrived.
    if (n < 0 || !destination.write(buffer.get(), size_t(n))) {
      result.status = Copy::Short;
      break;
    }
    result.bytes += n;
  }
  return result;
}

std::unique_ptr<CopyFiles> localCopyFiles(RecordKeeper& keeper, const RunPolicy& policy) {
  // Either form keeps a reference, so the keeper and its env must outlive the returned object.
  if (policy.writes) return std::make_unique<WrittenCopies>(keeper);
  return std::make_unique<LookedAtCopies>(keeper.env);
}

}  // namespace trq
