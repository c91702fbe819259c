// The file index handed out in blocks of whole records.
#pragma once

#include <cstddef>
#include <vector>

#include "host/Env.h"

namespace trq {

// The file index is read in blocks of this many records (120 KB): a
// million-file index then takes some 120 reads, where blocks of 512 records
// took 2,000 and a tenth of the run's time.
constexpr size_t kIndexBlockRecords = 8192;

// Reads an index file block by block. A block is read until it is full or
// read() gives 0 or an error; a block that is not full is the last one, and
// a part record at its end is passed over.
class IndexReader {
 public:
  struct Block {
    const unsigned char* data = nullptr;
    size_t records = 0;  // 0: the index has ended
  };

  // The file must outlive the reader, whose buffer holds blockRecords index
  // records (at least one).
  IndexReader(host::File& file, size_t blockRecords);

  // The next block; valid until the next call or the end of the reader.
  // Once a block with no records has come, every later one has none.
  Block next();

  // The bytes of the part record at the index's end; known once the index
  // has ended.
  size_t partRecordBytes() const { return partRecordBytes_; }

 private:
  // Reads into the block at p until it is full or read() gives <= 0; the
  // bytes read.
  size_t fill(unsigned char* p);

  host::File& file_;
  const size_t blockBytes_;
  std::vector<unsigned char> buffer_;
  bool ended_ = false;  // the last block has been handed out
  size_t partRecordBytes_ = 0;
};

}  // namespace trq
