/*
 * Reads a whole file and cuts it into records of a fixed size, with one template that both public
 * functions call with their own size and decoder.
 */
#include "FileBaseFiles.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace trq::test {

namespace {

template <typename Record, typename Decode>
std::vector<Record> records(const std::string& path, std::string* raw, size_t size, Decode decode) {
  std::string bytes = readFile(path);
  if (raw) *raw = bytes;
  std::vector<Record> out;
  for (size_t at = 0; at + size <= bytes.size(); at += size)
    out.push_back(decode(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
  // Left-over bytes fail the test without stopping it, and the complete records are still
  // returned.
  EXPECT_EQ(bytes.size() % size, 0u) << path;
  return out;
}

}  // namespace

std::vector<IndexRecord> readIndex(const std::string& hostPath, std::string* raw) {
  return records<IndexRecord>(hostPath, raw, kIndexRecordSize, decodeIndexRecord);
}

std::vector<AreaRecord> readAreas(const std::string& hostPath, std::string* raw) {
  return records<AreaRecord>(hostPath, raw, kAreaRecordSize, decodeAreaRecord);
}

}  // namespace trq::test
