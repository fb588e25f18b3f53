// NaN, infinity and finiteness told by bit pattern, for every kind of double
// at the edges of each class.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/ieee_bits.h"

namespace {

double from_bits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

TEST(IeeeBits, ClassifiesEveryKindOfDouble) {
  struct Case {
    std::uint64_t bits;
    bool nan;
    bool infinite;
  };
  const Case cases[] = {
      {0x7FF8000000000000ull, true, false},   // quiet NaN
      {0xFFF8000000000000ull, true, false},   // the x86 default NaN, sign set
      {0x7FF0000000000001ull, true, false},   // signalling NaN, smallest payload
      {0x7FF00000000007A2ull, true, false},   // R's NA
      {0xFFFFFFFFFFFFFFFFull, true, false},   // every bit set
      {0x7FF0000000000000ull, false, true},   // +infinity
      {0xFFF0000000000000ull, false, true},   // -infinity
      {0x7FEFFFFFFFFFFFFFull, false, false},  // largest finite
      {0x0000000000000001ull, false, false},  // smallest subnormal
      {0x8000000000000000ull, false, false},  // -0.0
      {0x0000000000000000ull, false, false},  // +0.0
      {0x3FF0000000000000ull, false, false},  // 1.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bits);
    const double v = from_bits(c.bits);
    EXPECT_EQ(quillane::numeric::is_nan(v), c.nan);
    EXPECT_EQ(quillane::numeric::is_infinite(v), c.infinite);
    EXPECT_EQ(quillane::numeric::is_finite(v), !c.nan && !c.infinite);
    EXPECT_EQ(quillane::numeric::bits_of(v), c.bits);
  }
}

}  // namespace
