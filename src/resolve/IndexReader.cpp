/*
 * Fills one reused buffer per call and hands out the whole records in it, so each block overwrites
 * the one before.
 */
#include "resolve/IndexReader.h"

#include "resolve/FileBaseFormat.h"

namespace trq {

IndexReader::IndexReader(host::File& file, size_t blockRecords)
    : file_(file),
      blockBytes_((blockRecords > 0 ? blockRecords : 1) * kIndexRecordSize),
      buffer_(blockBytes_) {}

size_t IndexReader::fill(unsigned char* p) {
  size_t got = 0;
  while (got < blockBytes_) {
    const long n = file_.read(p + got, blockBytes_ - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

IndexReader::Block IndexReader::next() {
  if (ended_) return {};
  const size_t got = fill(buffer_.data());
  const size_t records = got / kIndexRecordSize;
  // An index that fills its last block exactly has not ended here; the next call reads 0 bytes and
  // returns no records.
  if (got < blockBytes_) {
    ended_ = true;
    partRecordBytes_ = got - records * kIndexRecordSize;
  }
  if (records == 0) ended_ = true;
  return {buffer_.data(), records};
}

}  // namespace trq
