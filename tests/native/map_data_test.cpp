// The mapping of map_data: nearest node per row with the tie band,
// distances, hit counts, and the error for a row that no node qualifies for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/host_services.h"
#include "core/map/mapping.h"
#include "test_host.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double unset = -7.5;  // sentinel for outputs that must stay unwritten

// One mapping call with its host vectors, made as map_data makes it: the
// portable kernel, no polls, the draws between begin_random and end_random.
// Outputs start at the sentinel.
struct MapCall {
  int n_rows = 0;
  int n_nodes = 0;
  int n_cols = 1;
  std::vector<double> data;     // n_rows x n_cols, column-major
  std::vector<double> weights;  // n_nodes x n_cols, column-major
  std::vector<double> row_node;
  std::vector<double> row_dist;
  std::vector<double> hits;

  MapCall(int rows, int nodes, int cols, std::vector<double> x, std::vector<double> w)
      : n_rows(rows), n_nodes(nodes), n_cols(cols), data(std::move(x)), weights(std::move(w)),
        row_node(rows > 0 ? rows : 1, unset), row_dist(rows > 0 ? rows : 1, unset),
        hits(nodes > 0 ? nodes : 1, 0.0) {}

  test_host::Outcome run() {
    MapCall* call = this;
    return test_host::run([call] {
      quillane::host::begin_random();
      quillane::map::map_rows(call->n_rows, call->n_nodes, call->n_cols,
                              call->data.empty() ? nullptr : call->data.data(),
                              call->weights.empty() ? nullptr : call->weights.data(),
                              call->row_node.data(), call->row_dist.data(), call->hits.data(),
                              quillane::map::DistanceKernel::portable, /*poll_every=*/0);
      quillane::host::end_random();
    });
  }
};

// One data row at 0 in a single column against nodes whose weights are given:
// the squared distance of node j is weights[j]^2.
struct TieCase {
  const char* name;
  std::vector<double> weights;
  std::vector<double> draws;
  double winner;  // 1-based
  double reference;
};

void PrintTo(const TieCase& c, std::ostream* out) { *out << c.name; }

class MapDataTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(MapDataTies, WinnerDrawsAndReference) {
  const TieCase& c = GetParam();
  test_host::reset();
  test_host::script_uniform(c.draws);
  const int nodes = static_cast<int>(c.weights.size());
  MapCall call(1, nodes, 1, {0.0}, c.weights);

  ASSERT_EQ(call.run(), test_host::Outcome::returned) << test_host::error_message();

  EXPECT_EQ(test_host::draws_made(), c.draws.size());
  EXPECT_EQ(call.row_node[0], c.winner);
  EXPECT_EQ(call.row_dist[0], std::sqrt(c.reference / 1.0));
  for (int j = 0; j < nodes; ++j) {
    EXPECT_EQ(call.hits[j], j + 1 == c.winner ? 1.0 : 0.0) << "node " << j + 1;
  }
}

// Squared distances of the drifting band: d1 within 1.0001 of d0, d2 within
// 1.0001 of d1 but beyond 1.0001 of d0.
const double w_drift0 = 1.0;
const double w_drift1 = std::sqrt(1.00008);
const double w_drift2 = std::sqrt(1.00016);

INSTANTIATE_TEST_SUITE_P(
    Band, MapDataTies,
    ::testing::Values(
        TieCase{"two_equal_low_draw", {-1.0, 1.0}, {0.0}, 2, 1.0},
        TieCase{"two_equal_high_draw", {-1.0, 1.0}, {0.999999}, 2, 1.0},
        TieCase{"three_equal_second_draw_below_half", {-1.0, 1.0, -1.0}, {0.7, 0.49}, 3, 1.0},
        TieCase{"three_equal_second_draw_half", {-1.0, 1.0, -1.0}, {0.1, 0.5}, 2, 1.0},
        TieCase{"three_equal_second_draw_high", {-1.0, 1.0, -1.0}, {0.0, 0.99}, 2, 1.0},
        TieCase{"drift_third_wins", {w_drift0, w_drift1, w_drift2}, {0.9, 0.3},
                3, w_drift2 * w_drift2},
        TieCase{"drift_second_stays", {w_drift0, w_drift1, w_drift2}, {0.9, 0.6},
                2, w_drift2 * w_drift2},
        // A strict improvement after a tie resets the tie count: the next tie
        // takes over even with a draw close to 1.
        TieCase{"improvement_resets_tie_count", {1.0, -1.0, 0.5, -0.5}, {0.99, 0.99}, 4, 0.25},
        // A tie that loses its draw still moves the reference.
        TieCase{"distance_of_losing_tie", {1.0, -1.0, 1.0, -1.000001}, {0.5, 0.4, 0.9}, 3,
                1.000001 * 1.000001},
        TieCase{"nan_weight_passed_over", {nan_value, 3.0}, {}, 2, 9.0},
        TieCase{"infinite_distance_ties_with_start", {1e200}, {0.999}, 1, inf}),
    [](const ::testing::TestParamInfo<TieCase>& info) { return std::string(info.param.name); });

TEST(MapDataTies, DriftingBandPreconditionsHold) {
  const double d0 = w_drift0 * w_drift0;
  const double d1 = w_drift1 * w_drift1;
  const double d2 = w_drift2 * w_drift2;
  EXPECT_LT(d0, d1);
  EXPECT_LT(d1, d2);
  EXPECT_LE(d1, 1.0001 * d0);
  EXPECT_LE(d2, 1.0001 * d1);
  EXPECT_GT(d2, 1.0001 * d0);
}

TEST(MapData, RowsAndColumnsAreAddressedWithTheirOwnLeadingDimensions) {
  // Three nodes in two columns (leading dimension 3), four rows (leading
  // dimension 4). Every row has one clearly nearest node.
  const std::vector<double> weights = {0.0, 10.0, 20.0,   // column 0
                                       5.0, -5.0, 1.0};   // column 1
  const std::vector<double> data = {19.0, 1.0, 9.0, 0.5,  // column 0
                                    2.0, 4.0, -4.0, 5.5};  // column 1
  test_host::reset();
  MapCall call(4, 3, 2, data, weights);

  ASSERT_EQ(call.run(), test_host::Outcome::returned) << test_host::error_message();

  EXPECT_EQ(call.row_node, (std::vector<double>{3, 1, 2, 1}));
  const double d0 = (19.0 - 20.0) * (19.0 - 20.0) + (2.0 - 1.0) * (2.0 - 1.0);
  const double d1 = (1.0 - 0.0) * (1.0 - 0.0) + (4.0 - 5.0) * (4.0 - 5.0);
  const double d2 = (9.0 - 10.0) * (9.0 - 10.0) + (-4.0 + 5.0) * (-4.0 + 5.0);
  const double d3 = (0.5 - 0.0) * (0.5 - 0.0) + (5.5 - 5.0) * (5.5 - 5.0);
  EXPECT_EQ(call.row_dist, (std::vector<double>{std::sqrt(d0 / 2.0), std::sqrt(d1 / 2.0),
                                                std::sqrt(d2 / 2.0), std::sqrt(d3 / 2.0)}));
  EXPECT_EQ(call.hits, (std::vector<double>{2, 1, 1}));
  EXPECT_EQ(test_host::draws_made(), 0u);
}

TEST(MapData, SecondCallAddsToTheSameHits) {
  const std::vector<double> weights = {0.0, 10.0, 20.0};
  test_host::reset();
  MapCall call(3, 3, 1, {1.0, 19.0, 21.0}, weights);
  call.hits = {4.0, 0.0, 0.5};

  ASSERT_EQ(call.run(), test_host::Outcome::returned);
  EXPECT_EQ(call.hits, (std::vector<double>{5.0, 0.0, 2.5}));

  call.data = {9.0, 11.0, -3.0};
  ASSERT_EQ(call.run(), test_host::Outcome::returned);
  EXPECT_EQ(call.row_node, (std::vector<double>{2, 2, 1}));
  EXPECT_EQ(call.hits, (std::vector<double>{6.0, 2.0, 2.5}));
}

TEST(MapData, NoRowsWritesAndDrawsNothing) {
  for (int nodes : {0, 2}) {
    SCOPED_TRACE(nodes);
    test_host::reset();
    MapCall call(0, nodes, 1, {}, std::vector<double>(nodes, 1.0));
    call.hits.assign(call.hits.size(), 3.0);

    ASSERT_EQ(call.run(), test_host::Outcome::returned);

    EXPECT_EQ(call.row_node[0], unset);
    EXPECT_EQ(call.row_dist[0], unset);
    EXPECT_EQ(call.hits, std::vector<double>(call.hits.size(), 3.0));
    EXPECT_EQ(test_host::draws_made(), 0u);
  }
}

// The first row that no node qualifies for ends the call: that row holds
// distance +infinity and node 0, earlier rows are complete, later rows and
// the failing row's hits are untouched.
struct NoNearestCase {
  const char* name;
  int n_nodes;
  std::vector<double> weights;  // n_nodes x 2
  std::vector<double> data;     // 3 rows x 2
  int failing_row;
  std::vector<double> hits_after;
};

void PrintTo(const NoNearestCase& c, std::ostream* out) { *out << c.name; }

class MapDataNoNearest : public ::testing::TestWithParam<NoNearestCase> {};

TEST_P(MapDataNoNearest, FailingRowIsMarkedAndLaterRowsUntouched) {
  const NoNearestCase& c = GetParam();
  test_host::reset();
  MapCall call(3, c.n_nodes, 2, c.data, c.weights);
  call.hits.assign(call.hits.size(), 1.0);

  ASSERT_EQ(call.run(), test_host::Outcome::error);

  EXPECT_EQ(test_host::error_message(), "No nearest unit found.");
  for (int r = 0; r < c.failing_row; ++r) {
    EXPECT_GE(call.row_node[r], 1.0) << "row " << r;
    EXPECT_TRUE(std::isfinite(call.row_dist[r])) << "row " << r;
  }
  EXPECT_EQ(call.row_dist[c.failing_row], inf);
  EXPECT_EQ(call.row_node[c.failing_row], 0.0);
  for (int r = c.failing_row + 1; r < 3; ++r) {
    EXPECT_EQ(call.row_node[r], unset) << "row " << r;
    EXPECT_EQ(call.row_dist[r], unset) << "row " << r;
  }
  EXPECT_EQ(call.hits, c.hits_after);
  EXPECT_EQ(test_host::draws_made(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fails, MapDataNoNearest,
    ::testing::Values(
        NoNearestCase{"no_nodes", 0, {}, {1, 2, 3, 4, 5, 6}, 0, {1.0}},
        NoNearestCase{"nan_in_second_row", 2, {0.0, 10.0, 0.0, 10.0},
                      {9.0, 1.0, 2.0, 9.0, nan_value, 2.0}, 1, {1.0, 2.0}},
        NoNearestCase{"nan_in_every_node", 2, {0.0, 10.0, nan_value, nan_value},
                      {9.0, 1.0, 2.0, 9.0, 1.0, 2.0}, 0, {1.0, 1.0}}),
    [](const ::testing::TestParamInfo<NoNearestCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
