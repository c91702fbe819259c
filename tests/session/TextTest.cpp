// Covers the shared decimal reader: white space, sign, where it stops, and
// both overflow rules at the ends of the field widths that the program uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "session/Text.h"

namespace trq {
namespace {

TEST(ReadDecimal, StopsAtTheFirstOtherCharacter) {
  struct Case {
    std::string text;
    int32_t value;
    // The index behind the last digit: " \t+42kb" gives 5, with the white space and the sign
    // counted. Without a digit it is 0, even if white space or a sign was passed, as in "  -".
    size_t end;
    // Tells a real zero from no number at all, since both give the value 0.
    bool digits;
  };
  // One sign at most is accepted, so "+-1" has no digits. Leading zeros are read as decimal, not
  // as octal.
  const std::vector<Case> cases = {
      {"42", 42, 2, true},    {" \t+42kb", 42, 5, true}, {"-7", -7, 2, true},  {"", 0, 0, false},
      {"  -", 0, 0, false},   {"x1", 0, 0, false},       {"+-1", 0, 0, false}, {"0009", 9, 4, true},
      {"12 34", 12, 2, true}, {"\n\v\f\r5", 5, 5, true},
  };
  for (const Case& c : cases) {
    Decimal<int32_t> d = readDecimal<int32_t>(c.text, Overflow::Wrap);
    EXPECT_EQ(d.value, c.value) << c.text;
    EXPECT_EQ(d.end, c.end) << c.text;
    EXPECT_EQ(d.digits, c.digits) << c.text;
  }
}

TEST(ReadDecimal, WrapKeepsTheLowBitsAndSaturateHoldsTheEnds) {
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  auto wrap32 = [](const char* t) { return readDecimal<int32_t>(t, Overflow::Wrap).value; };
  auto sat32 = [](const char* t) { return readDecimal<int32_t>(t, Overflow::Saturate).value; };
  EXPECT_EQ(wrap32("2147483647"), kMax32);
  // 2,147,483,648 is 2^31, which sets only the sign bit and so reads as the minimum.
  EXPECT_EQ(wrap32("2147483648"), kMin32);
  // 2^32 + 1 keeps 1 in its low 32 bits. The next line gets there from below: -(2^32 - 1) plus
  // 2^32 is 1.
  EXPECT_EQ(wrap32("4294967297"), 1);
  EXPECT_EQ(wrap32("-4294967295"), 1);
  // The low 32 bits are 1,215,752,191.
  EXPECT_EQ(wrap32("99999999999"), int32_t(uint32_t(99999999999ULL & 0xFFFFFFFFu)));
  EXPECT_EQ(sat32("2147483647"), kMax32);
  EXPECT_EQ(sat32("2147483648"), kMax32);
  EXPECT_EQ(sat32("-2147483648"), kMin32);
  EXPECT_EQ(sat32("-2147483649"), kMin32);
  EXPECT_EQ(sat32("123456789012345678901234567890"), kMax32);

  // An address field and an update time: unsigned, wrapped as C's %hu and atol.
  EXPECT_EQ(readDecimal<uint16_t>("65537", Overflow::Wrap).value, 1);
  EXPECT_EQ(readDecimal<uint16_t>("-1", Overflow::Wrap).value, 65535);
  EXPECT_EQ(readDecimal<uint32_t>("4294967295", Overflow::Wrap).value, 4294967295u);
  EXPECT_EQ(readDecimal<uint32_t>("-1", Overflow::Wrap).value, 4294967295u);
  // An unsigned type saturates at 0 below, where wrapping gives 65,535.
  EXPECT_EQ(readDecimal<uint16_t>("-1", Overflow::Saturate).value, 0);

  // The widest type: the arithmetic itself must not overflow.
  EXPECT_EQ(readDecimal<int64_t>("9223372036854775807", Overflow::Saturate).value, kMax64);
  EXPECT_EQ(readDecimal<int64_t>("9223372036854775808", Overflow::Saturate).value, kMax64);
  // The minimum has a magnitude one larger than the maximum, so it must be reached exactly and not
  // by way of a positive int64_t.
  EXPECT_EQ(readDecimal<int64_t>("-9223372036854775808", Overflow::Saturate).value, kMin64);
  EXPECT_EQ(readDecimal<int64_t>("99999999999999999999999", Overflow::Saturate).value, kMax64);
  EXPECT_EQ(readDecimal<int64_t>("-99999999999999999999999", Overflow::Saturate).value, kMin64);
}

}  // namespace
}  // namespace trq
