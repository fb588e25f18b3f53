// Core routines that only the front end's interface reaches: polled mapping,
// column scaling in plain double, the data profile and the quality measures.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/data/column_scaling.h"
#include "core/data/data_profile.h"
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

}  // namespace
