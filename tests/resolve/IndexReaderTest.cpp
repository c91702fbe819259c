// The index handed out in blocks of whole records: the blocks that short
// reads, read errors, an early end and a part record at the end give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "resolve/FileBaseFormat.h"
#include "resolve/IndexReader.h"

namespace trq {
namespace {

// An index in memory whose reads go as a script says: each read takes the
// next step, a step > 0 delivering at most that many bytes, 0 the end of the
// file and -1 a read error; once the script is done every read delivers all
// it is asked for.
class ScriptedFile : public host::File {
 public:
  ScriptedFile(std::string bytes, std::vector<long> script)
      : bytes_(std::move(bytes)), script_(std::move(script)) {}

  long read(void* buffer, size_t n) override {
    long step = long(n);
    if (next_ < script_.size()) step = script_[next_++];
    long got = step;
    if (step > 0) {
      got = long(std::min({size_t(step), n, bytes_.size() - position_}));
      std::memcpy(buffer, bytes_.data() + position_, size_t(got));
      position_ += size_t(got);
    }
    return got;
  }
  bool write(const void*, size_t) override { return false; }
  bool seek(int64_t, host::Whence) override { return false; }
  bool truncate(int64_t) override { return false; }
  bool flush() override { return true; }

 private:
  std::string bytes_;
  std::vector<long> script_;
  size_t next_ = 0;
  size_t position_ = 0;
};

// An index of count records, each holding its number, and tail bytes more.
std::string indexBytes(size_t count, size_t tail = 0) {
  std::string bytes;
  for (size_t k = 0; k < count; ++k) {
    std::string record(kIndexRecordSize, '\0');
    encodeIndexRecord({"R" + std::to_string(k) + ".ZIP", uint16_t(k % 7 + 1)},
                      reinterpret_cast<unsigned char*>(record.data()));
    bytes += record;
  }
  return bytes + std::string(tail, 'T');
}

TEST(IndexReader, BlocksOfWholeRecordsWhateverTheReadsGive) {
  constexpr size_t kBlock = 4;  // records
  constexpr long kBlockBytes = long(kBlock * kIndexRecordSize);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<long> script = {};
    std::vector<size_t> blocks;  // the records of each block handed out
    size_t partRecordBytes = 0;
  };
  const std::vector<Case> cases = {
      {.what = "empty", .bytes = "", .blocks = {}},
      {.what = "a part record alone",
       .bytes = indexBytes(0, 7),
       .blocks = {},
       .partRecordBytes = 7},
      {.what = "one full block", .bytes = indexBytes(4), .blocks = {4}},
      {.what = "one block and a part",
       .bytes = indexBytes(5, 3),
       .blocks = {4, 1},
       .partRecordBytes = 3},
      {.what = "two full blocks", .bytes = indexBytes(8), .blocks = {4, 4}},
      {.what = "many blocks and a part record",
       .bytes = indexBytes(25, 8),
       .blocks = {4, 4, 4, 4, 4, 4, 1},
       .partRecordBytes = 8},
      {.what = "reads of 7 bytes fill the blocks as whole reads do",
       .bytes = indexBytes(25, 8),
       .script = std::vector<long>(60, 7),
       .blocks = {4, 4, 4, 4, 4, 4, 1},
       .partRecordBytes = 8},
      {.what = "reads that end on record borders and between them",
       .bytes = indexBytes(13),
       .script = {15, 1, 14, 30, 59, 1, 2, 3},
       .blocks = {4, 4, 4, 1}},
      {.what = "a read error ends the index in the first block",
       .bytes = indexBytes(25),
       .script = {20, -1},
       .blocks = {1},
       .partRecordBytes = 5},
      {.what = "a read error in a later block",
       .bytes = indexBytes(25),
       .script = {kBlockBytes, kBlockBytes, 10, -1},
       .blocks = {4, 4},
       .partRecordBytes = 10},
      {.what = "an end of file in the middle: what follows is never read",
       .bytes = indexBytes(25),
       .script = {kBlockBytes, kBlockBytes, kBlockBytes, 20, 0},
       .blocks = {4, 4, 4, 1},
       .partRecordBytes = 5},
      {.what = "a block that ends on a read error at a record border",
       .bytes = indexBytes(25),
       .script = {kBlockBytes, kBlockBytes, kBlockBytes, 30, -1},
       .blocks = {4, 4, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFile file(c.bytes, c.script);
    std::vector<size_t> blocks;
    std::string handedOut;
    {
      IndexReader reader(file, kBlock);
      for (;;) {
        const IndexReader::Block b = reader.next();
        if (b.records == 0) break;
        blocks.push_back(b.records);
        handedOut.append(reinterpret_cast<const char*>(b.data), b.records * kIndexRecordSize);
      }
      EXPECT_EQ(reader.next().records, 0u);  // and so on after the end
      EXPECT_EQ(reader.partRecordBytes(), c.partRecordBytes);
    }
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(handedOut, c.bytes.substr(0, handedOut.size()));  // the records in order
  }
}

}  // namespace
}  // namespace trq
