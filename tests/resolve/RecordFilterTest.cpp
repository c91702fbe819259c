// The first glance at a block of index records for a few beginnings: the
// same records, in the same order, with the wide instructions and without,
// as a look at every record on its own gives, for blocks of every length
// (the groups of sixteen and what is left after them) and records of the
// index's size and others.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "resolve/FileBaseFormat.h"
#include "resolve/RecordFilter.h"

namespace trq {
namespace {

TEST(RecordFilter, FindsTheRecordsThatBeginWithAPair) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    const size_t recordSize = round % 5 == 0 ? 13 + size_t(random() % 5) : kIndexRecordSize;
    const size_t records = size_t(random() % 120);
    // First bytes from a small alphabet, so that pairs meet often.
    const unsigned char alphabet[] = {'A', 'B', '.', 0, 0xE9};
    std::vector<unsigned char> block(records * recordSize);
    for (unsigned char& byte : block) byte = alphabet[random() % sizeof alphabet];
    std::vector<uint16_t> beginnings(size_t(random() % (kFewBeginnings + 3)));
    for (uint16_t& b : beginnings)
      b = uint16_t(alphabet[random() % sizeof alphabet] | alphabet[random() % sizeof alphabet]
                                                              << 8);

    std::vector<uint32_t> expected;
    for (size_t k = 0; k < records; ++k) {
      const uint16_t pair = uint16_t(block[k * recordSize] | block[k * recordSize + 1] << 8);
      for (uint16_t b : beginnings)
        if (pair == b) {
          expected.push_back(uint32_t(k));
          break;
        }
    }
    for (bool wide : {true, false}) {
      std::vector<uint32_t> out(records + 1, 0xFFFFFFFFu);
      const size_t n = recordsBeginningWith(block.data(), records, recordSize, beginnings.data(),
                                            beginnings.size(), out.data(), wide);
      out.resize(n);
      ASSERT_EQ(out, expected) << "round " << round << " wide " << wide;
    }
  }
}

}  // namespace
}  // namespace trq
