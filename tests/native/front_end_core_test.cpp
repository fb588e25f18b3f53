// Core routines that only the front end's interface reaches: polled mapping,
// column scaling in plain double, the data profile and the quality measures.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/data/column_statistics.h"
#include "core/ieee_bits.h"
#include "core/map/map_quality.h"
#include "core/map/mapping.h"
#include "test_host.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(PolledMapping, PollsBeforeEveryKthRowAndAnInterruptStopsBeforeThatRow) {
  const int rows = 10;
  std::vector<double> data(rows);
  for (int r = 0; r < rows; ++r) data[r] = r;
  const std::vector<double> weights = {0.0, 100.0};
  std::vector<double> node(rows, -1.0), distance(rows, -1.0), hits(2, 0.0);

  test_host::reset();
  EXPECT_EQ(test_host::run([&] {
              quillane::map::map_rows(rows, 2, 1, data.data(), weights.data(), node.data(),
                                      distance.data(), hits.data(),
                                      quillane::map::DistanceKernel::portable, 4);
            }),
            test_host::Outcome::returned);
  EXPECT_EQ(test_host::polls(), 3);  // before rows 0, 4 and 8

  test_host::reset();
  std::fill(node.begin(), node.end(), -1.0);
  test_host::arm_interrupt(2);
  EXPECT_EQ(test_host::run([&] {
              quillane::map::map_rows(rows, 2, 1, data.data(), weights.data(), node.data(),
                                      distance.data(), hits.data(),
                                      quillane::map::DistanceKernel::portable, 4);
            }),
            test_host::Outcome::interrupt);
  EXPECT_EQ(node[3], 1.0);
  EXPECT_EQ(node[4], -1.0);

  // The by-pointer entry point polls never.
  test_host::reset();
  quillane::map::map_rows(rows, 2, 1, data.data(), weights.data(), node.data(), distance.data(),
                          hits.data(), quillane::map::DistanceKernel::portable, 0);
  EXPECT_EQ(test_host::polls(), 0);
}

TEST(ColumnScaling, SumsInRowOrderInPlainDouble) {
  // In row order, 1e16 + 1 + 1 stays 1e16 in double; a long double sum keeps
  // the ones. The scale follows the same rule.
  const std::vector<double> data = {1e16, 1.0, 1.0, 4.0, 4.0, 4.0, 3.0, nan_value, 5.0};
  std::vector<double> center(3), scale(3);
  quillane::scaling::column_scaling(data.data(), 3, 3, center.data(), scale.data());
  double sum = 1e16;
  sum += 1.0;
  sum += 1.0;
  EXPECT_EQ(center[0], sum / 3.0);
  // A constant column is only centred.
  EXPECT_EQ(center[1], 4.0);
  EXPECT_EQ(scale[1], 1.0);
  // Missing values are left out of both.
  EXPECT_EQ(center[2], 4.0);
  EXPECT_EQ(scale[2], std::sqrt(2.0 / 1.0));

  std::vector<double> out(9);
  quillane::scaling::apply_scaling(data.data(), 3, 3, center.data(), scale.data(), out.data());
  EXPECT_EQ(out[6], (3.0 - 4.0) / std::sqrt(2.0));
  EXPECT_TRUE(std::isnan(out[7]));
}

// Data multiplied by a power of two far beyond the range whose squares and
// sums stay representable are scaled as their normal copy is: the centre and
// scale carry the same power of two, and the scaled values are the normal
// copy's, bit for bit. Without the power-of-two step the squares underflow
// to 0 (scale 1: the tiny data only centred) or overflow (scale 1 again).
TEST(ColumnScaling, ExtremeMagnitudesScaleAsTheirNormalCopy) {
  const int rows = 6;
  const std::vector<double> normal = {0.5, -1.25, 3.0, 2.0, -0.75, 1.5,
                                      7.0, 7.0,   7.0, 7.0, 7.0,   7.0};
  std::vector<double> center(2), scale(2), scaled(normal.size());
  quillane::scaling::column_scaling(normal.data(), rows, 2, center.data(), scale.data());
  quillane::scaling::apply_scaling(normal.data(), rows, 2, center.data(), scale.data(),
                                   scaled.data());
  for (int exponent : {-1060, -1000, -700, -301, 301, 700, 1000}) {
    SCOPED_TRACE(testing::Message() << "data times 2^" << exponent);
    std::vector<double> data(normal);
    for (double& v : data) v = std::ldexp(v, exponent);
    std::vector<double> c(2), s(2), out(data.size());
    quillane::scaling::column_scaling(data.data(), rows, 2, c.data(), s.data());
    quillane::scaling::apply_scaling(data.data(), rows, 2, c.data(), s.data(), out.data());
    if (exponent >= -1000) {  // values and spread stay normal numbers
      EXPECT_EQ(c[0], std::ldexp(center[0], exponent));
      EXPECT_EQ(s[0], std::ldexp(scale[0], exponent));
      EXPECT_EQ(out, scaled);
    } else {  // subnormal data, with about 14 bits left: rounded, but scaled
      EXPECT_NEAR(out[2], scaled[2], 1e-3);
    }
    // The constant column is only centred, at any magnitude.
    EXPECT_EQ(s[1], 1.0);
    EXPECT_EQ(out[rows], 0.0);
  }
}

// A spread beyond the largest double gives the largest double as the
// scale, and the column scales to finite values of a spread near 1; a finite
// scale at the top of the range still scales without overflow in the
// differences.
TEST(ColumnScaling, SpreadBeyondTheLargestDoubleIsTheLargestDouble) {
  const double big = std::numeric_limits<double>::max();
  const std::vector<double> wide = {big, -big, big, -big};
  std::vector<double> c(1), s(1);
  quillane::scaling::column_scaling(wide.data(), 4, 1, c.data(), s.data());
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(s[0], big);
  std::vector<double> scaled(4);
  quillane::scaling::apply_scaling(wide.data(), 4, 1, c.data(), s.data(), scaled.data());
  EXPECT_EQ(scaled, (std::vector<double>{1.0, -1.0, 1.0, -1.0}));

  const std::vector<double> high = {big, big / 2.0, big / 4.0, -big / 4.0};
  quillane::scaling::column_scaling(high.data(), 4, 1, c.data(), s.data());
  ASSERT_TRUE(std::isfinite(s[0]));
  std::vector<double> out(4);
  quillane::scaling::apply_scaling(high.data(), 4, 1, c.data(), s.data(), out.data());
  for (double v : out) EXPECT_TRUE(std::isfinite(v)) << v;
}

// A missing cell leaves the scaling with its own bits: R's NA (a NaN whose
// low word is 1954) stays NA on processors whose arithmetic writes its own
// NaN for any NaN operand (RISC-V).
TEST(ColumnScaling, AMissingCellKeepsItsBits) {
  const std::uint64_t r_na_bits = 0x7FF00000000007A2ull;
  double r_na;
  std::memcpy(&r_na, &r_na_bits, sizeof r_na);
  const std::vector<double> data = {1.0, r_na, 3.0, -nan_value};
  const std::vector<double> center = {2.0}, scale = {0.5};
  std::vector<double> out(4);
  quillane::scaling::apply_scaling(data.data(), 4, 1, center.data(), scale.data(), out.data());
  EXPECT_EQ(quillane::numeric::bits_of(out[1]), r_na_bits);
  EXPECT_EQ(quillane::numeric::bits_of(out[3]), quillane::numeric::bits_of(-nan_value));
  EXPECT_EQ(out[2], 2.0);
}

TEST(DataProfile, RangesOfFiniteValuesAndCountsPerRow) {
  const std::vector<double> data = {1.0, nan_value, -inf, 7.0, 2.0, -3.0};
  std::vector<double> low(2), high(2);
  std::vector<int> missing(3), infinite(3);
  quillane::scaling::profile_data(data.data(), 3, 2,
                                  {low.data(), high.data(), missing.data(), infinite.data()});
  EXPECT_EQ(low[0], 1.0);
  EXPECT_EQ(high[0], 1.0);
  EXPECT_EQ(low[1], -3.0);
  EXPECT_EQ(high[1], 7.0);
  EXPECT_EQ(missing, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(infinite, (std::vector<int>{0, 0, 1}));
}

TEST(MapQuality, NearestNodesByExactDistanceWithoutDraws) {
  // Nodes in a row of the rectangular grid at x = 0, 1, 2 with weights 0, 2, 1.
  const std::vector<double> weights = {0.0, 2.0, 1.0};
  const std::vector<double> grid = {0.0, 1.0, 2.0, 0.0, 0.0, 0.0};
  const std::vector<double> rows = {0.2, 0.4, 1.9, 1.0};
  const std::vector<double> distance = {0.2, 0.4, 0.1, 0.0};
  std::vector<double> scratch(3);
  test_host::reset();
  const quillane::map::MapQuality q = quillane::map::map_quality(
      {rows.data(), 4, 1, weights.data(), grid.data(), 3, quillane::grid::Topology::rectangular,
       distance.data(), quillane::map::best_kernel(), scratch.data()});
  EXPECT_EQ(test_host::draws_made(), 0u);
  // Rows 0.2 and 0.4 have nodes 0 and 2 nearest, which are not neighbours;
  // row 1.9 has nodes 1 and 2, which are. Row 1.0 sits on node 2 and is as
  // far from node 0 as from node 1: the lower index, 0, comes second, and
  // 2 and 0 are not neighbours.
  EXPECT_EQ(q.topographic_error, 3.0 / 4.0);
  EXPECT_EQ(q.quantization_error, (0.2 + 0.4 + 0.1 + 0.0) / 4.0);
}

// Rows without spread (one row, or identical rows) have no variance to
// explain: the share is the one fixed NaN, whether the rows sit on a node
// (0 / 0, whose sign would be the processor's) or not (x / 0, -Inf), and
// also where the rows' mean rounds away from their value (three rows of 0.1
// have the mean 0.10000000000000002, which made the share about -1e29).
TEST(MapQuality, VarianceExplainedOfRowsWithoutSpreadIsTheFixedNaN) {
  const std::vector<double> weights = {0.0, 2.0, 1.0};
  const std::vector<double> grid = {0.0, 1.0, 2.0, 0.0, 0.0, 0.0};
  const std::uint64_t fixed = quillane::numeric::bits_of(nan_value);
  for (double value : {1.0, 1.5, 0.1}) {
    SCOPED_TRACE(testing::Message() << "rows at " << value);
    const std::vector<double> rows = {value, value, value};
    const std::vector<double> distance = {0.0, 0.0, 0.0};
    std::vector<double> scratch(3);
    test_host::reset();
    const quillane::map::MapQuality q = quillane::map::map_quality(
        {rows.data(), 3, 1, weights.data(), grid.data(), 3,
         quillane::grid::Topology::rectangular, distance.data(), quillane::map::best_kernel(),
         scratch.data()});
    EXPECT_EQ(quillane::numeric::bits_of(q.variance_explained), fixed);
  }
}

}  // namespace
