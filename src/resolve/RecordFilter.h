// The first glance of the scan at a block of index records when the
// requests can begin in only a few ways (a few exact names): the records
// whose first two bytes are one of those few pairs, found without looking
// at each record on its own where the processor can take sixteen records at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trq {

// The wide instructions look for at most this many pairs; more are looked
// for record by record.
constexpr size_t kFewBeginnings = 8;

// Writes the numbers of the records (recordSize bytes apart, from block)
// whose first two bytes, read as a little-endian 16-bit number, are among
// the `count` beginnings, in order, to out (room for `records` numbers);
// returns how many there are. wide: the processor's wide instructions may
// be used where it has them (tests compare both ways).
size_t recordsBeginningWith(const unsigned char* block, size_t records, size_t recordSize,
                            const uint16_t* beginnings, size_t count, uint32_t* out,
                            bool wide = true);

}  // namespace trq
