// The supervised trainer: the same runs as the unsupervised trainer on X,
// response weights that follow the data weights, response rows of grown and
// pruned nodes, and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/grid/directions.h"
#include "core/grid/node_list.h"
#include "supervised_fixture.h"
#include "test_host.h"
#include "core/train/growth_step.h"
#include "core/train/training_run.h"

namespace {

using supervised::expect_same;
using supervised::nan_value;
using supervised::Training;
using supervised::untouched;
using test_host::Outcome;

// ---------------------------------------------------------------------------
// Random maps: a patch of lattice nodes with a few holes, random weights with
// node 1 and some others duplicating their predecessor, and data rows that
// often copy such a pair's weights or an earlier row, so that exact ties
// occur.

struct RandomMapCase {
  std::uint64_t seed;
  int topology;
  int phase;
};

void PrintTo(const RandomMapCase& c, std::ostream* out) {
  *out << "seed " << c.seed << ", topology " << c.topology << ", phase " << c.phase;
}

std::string case_name(const ::testing::TestParamInfo<RandomMapCase>& info) {
  return "seed" + std::to_string(info.param.seed) +
         (info.param.topology == 1 ? "_hexagonal" : "_rectangular") + "_phase" +
         std::to_string(info.param.phase);
}

Training random_map(const RandomMapCase& c, std::mt19937_64& rng) {
  auto uniform = [&rng](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(rng() >> 11) * 0x1.0p-53);
  };
  auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); };

  Training t;
  t.topology = c.topology;
  t.phase = c.phase;
  const int width = pick(2, 4);
  const int height = pick(2, 4);
  std::vector<double> xs, ys;
  for (int r = 0; r < height; ++r) {
    for (int col = 0; col < width; ++col) {
      if (xs.size() >= 2 && pick(0, 6) == 0) continue;  // a hole
      const bool hex = c.topology == 1;
      xs.push_back(hex ? col + 0.5 * (r % 2) : col);
      ys.push_back(hex ? 0.75 * r : r);
    }
  }
  t.n_nodes = static_cast<int>(xs.size());
  t.max_nodes = t.n_nodes + (c.phase == 1 ? 160 : 3);
  t.n_cols = pick(2, 4);
  t.n_rows = pick(8, 20);
  t.epochs = pick(3, 6);
  t.progress_rows = t.epochs + 1;
  t.learn_rate = uniform(0.3, 0.8);
  t.rate_decay = uniform(0.9, 1.0);
  t.distrib_factor = uniform(0.2, 0.8);
  const double radii[] = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
  t.radius = radii[pick(0, 5)];
  t.grow_threshold = c.phase == 1 ? uniform(0.05, 0.3) : 1e300;
  t.allocate();

  std::vector<int> duplicates;  // nodes whose weights repeat their predecessor's
  for (int j = 0; j < t.n_nodes; ++j) {
    t.place(j, xs[j], ys[j]);
    const bool duplicate = j > 0 && (j == 1 || pick(0, 3) == 0);
    if (duplicate) duplicates.push_back(j);
    for (int col = 0; col < t.n_cols; ++col) t.w(j, col) = duplicate ? t.w(j - 1, col) : uniform(0, 1);
  }
  for (int r = 0; r < t.n_rows; ++r) {
    const int kind = pick(0, 4);
    const int node = duplicates[pick(0, static_cast<int>(duplicates.size()) - 1)];
    for (int col = 0; col < t.n_cols; ++col) {
      if (kind <= 1) {
        t.x(r, col) = t.w(node, col);
      } else if (kind == 2 && r > 0) {
        t.x(r, col) = t.x(r - 1, col);
      } else {
        t.x(r, col) = uniform(0, 1);
      }
    }
  }
  return t;
}

// Gives the run a response block that mirrors the data: response column k
// is data column k % n_cols, in Y and in the starting response weights.
void mirror_response(Training& t, int y_cols) {
  t.y_cols = y_cols;
  t.y_data.assign(static_cast<size_t>(t.n_rows) * y_cols + 1, untouched);
  t.y_weights.assign(static_cast<size_t>(t.max_nodes) * (y_cols + 1), untouched);
  for (int k = 0; k < y_cols; ++k) {
    for (int r = 0; r < t.n_rows; ++r) t.y(r, k) = t.x(r, k % t.n_cols);
    for (int j = 0; j < t.max_nodes; ++j) t.v(j, k) = t.w(j, k % t.n_cols);
  }
}

size_t stream_length(const Training& t) {
  return static_cast<size_t>(t.epochs) * t.n_rows * (t.max_nodes + 1);
}

struct RunResult {
  Outcome outcome;
  size_t draws;
  std::string console;
  std::string error;
};

RunResult run_with_stream(Training& t, const std::vector<double>& stream, bool supervised_run) {
  test_host::reset();
  test_host::script_uniform(stream);
  const Outcome outcome = supervised_run ? supervised::train_xy(t) : supervised::train_plain(t);
  return {outcome, test_host::draws_made(), test_host::console(), test_host::error_message()};
}

class SupervisedRandomMap : public ::testing::TestWithParam<RandomMapCase> {};

// Against the unsupervised trainer on the same X, map and draws, the
// supervised run differs only by the distance factor 0.25: the same draws,
// weights, positions, hits and node counts, and errors of exactly one
// quarter. In a growing run a threshold of one quarter keeps every growth
// decision the same.
TEST_P(SupervisedRandomMap, MatchesUnsupervisedRunWithErrorsQuartered) {
  std::mt19937_64 rng(GetParam().seed);
  const Training start = random_map(GetParam(), rng);
  const std::vector<double> stream = supervised::uniform_stream(rng, stream_length(start));

  Training plain = start;
  const RunResult p = run_with_stream(plain, stream, false);
  Training xy = start;
  mirror_response(xy, xy.n_cols + 1);
  xy.grow_threshold = start.grow_threshold * 0.25;
  const RunResult s = run_with_stream(xy, stream, true);

  ASSERT_EQ(p.outcome, Outcome::returned) << p.error;
  ASSERT_EQ(s.outcome, Outcome::returned) << s.error;
  // The fixture is meant to tie: more draws than row draws.
  EXPECT_GT(p.draws, static_cast<size_t>(start.epochs) * start.n_rows);
  EXPECT_EQ(s.draws, p.draws);
  EXPECT_EQ(s.console, p.console);
  EXPECT_EQ(xy.n_nodes, plain.n_nodes);
  expect_same(xy.weights, plain.weights, "weights");
  expect_same(xy.node_pos, plain.node_pos, "node_pos");
  expect_same(xy.hits, plain.hits, "hits");

  std::vector<double> quartered = plain.node_error;
  for (double& e : quartered) e *= 0.25;
  expect_same(xy.node_error, quartered, "node_error");

  std::vector<double> expected_progress = plain.progress;
  for (int r = 0; r < start.epochs; ++r) {
    expected_progress[r + 2 * start.progress_rows] *= 0.25;
  }
  expect_same(xy.progress, expected_progress, "progress");

  if (start.phase == 1) {
    double grow_events = 0;
    for (int r = 0; r < start.epochs; ++r) grow_events += plain.progress_at(r, 5);
    EXPECT_GT(grow_events, 0) << "the growing fixture never grew";
  }
}

// Response columns that copy data columns end as exact copies of the
// matching data weights: the same update of every neighbourhood entry, the
// same new-node rule and sources, the same moves and NaN marks in pruning.
// Fewer and more response columns than data columns.
TEST_P(SupervisedRandomMap, ResponseWeightsFollowDataWeights) {
  std::mt19937_64 rng(GetParam().seed);
  const Training start = random_map(GetParam(), rng);
  const std::vector<double> stream = supervised::uniform_stream(rng, stream_length(start));

  for (int y_cols : {1, start.n_cols + 2}) {
    SCOPED_TRACE("y_cols " + std::to_string(y_cols));
    Training xy = start;
    mirror_response(xy, y_cols);
    const RunResult s = run_with_stream(xy, stream, true);
    ASSERT_EQ(s.outcome, Outcome::returned) << s.error;

    std::vector<double> expected(static_cast<size_t>(xy.max_nodes) * (y_cols + 1), untouched);
    for (int k = 0; k < y_cols; ++k) {
      for (int j = 0; j < xy.max_nodes; ++j) {
        expected[j + k * xy.max_nodes] = xy.w(j, k % xy.n_cols);
      }
    }
    expect_same(xy.y_weights, expected, "y_weights");
  }
}

// Without response columns the response matrices are neither read nor
// written, and every other result is that of a run with response columns.
TEST_P(SupervisedRandomMap, NoResponseColumnsLeavesResponseUntouched) {
  std::mt19937_64 rng(GetParam().seed);
  const Training start = random_map(GetParam(), rng);
  const std::vector<double> stream = supervised::uniform_stream(rng, stream_length(start));

  Training with_response = start;
  mirror_response(with_response, 2);
  const RunResult a = run_with_stream(with_response, stream, true);
  Training without = start;
  without.y_cols = 0;
  without.y_data.assign(8, untouched);
  without.y_weights.assign(8, untouched);
  const RunResult b = run_with_stream(without, stream, true);

  ASSERT_EQ(a.outcome, Outcome::returned) << a.error;
  ASSERT_EQ(b.outcome, Outcome::returned) << b.error;
  EXPECT_EQ(b.draws, a.draws);
  expect_same(without.y_data, std::vector<double>(8, untouched), "y_data");
  expect_same(without.y_weights, std::vector<double>(8, untouched), "y_weights");
  EXPECT_EQ(without.n_nodes, with_response.n_nodes);
  expect_same(without.weights, with_response.weights, "weights");
  expect_same(without.node_pos, with_response.node_pos, "node_pos");
  expect_same(without.hits, with_response.hits, "hits");
  expect_same(without.node_error, with_response.node_error, "node_error");
  expect_same(without.progress, with_response.progress, "progress");
}

INSTANTIATE_TEST_SUITE_P(Maps, SupervisedRandomMap,
                         ::testing::Values(RandomMapCase{11, 0, 2}, RandomMapCase{12, 1, 2},
                                           RandomMapCase{13, 0, 2}, RandomMapCase{14, 1, 2},
                                           RandomMapCase{15, 0, 2}, RandomMapCase{16, 1, 2},
                                           RandomMapCase{21, 0, 1}, RandomMapCase{22, 1, 1},
                                           RandomMapCase{23, 0, 1}, RandomMapCase{24, 1, 1}),
                         case_name);

// ---------------------------------------------------------------------------
// One spawning sample, stopped by an interrupt at the next sample's poll, so
// the host vectors show the growth step's result and nothing after it. The
// sample's weight update comes before the growth step, so the final rows of
// the source nodes are the ones the new node was built from.

enum class Rule { two_neighbours, extrapolation, midpoint };

struct NewNode {
  double x, y;
  Rule rule;
  int a;  // two_neighbours: first neighbour; extrapolation: best-matching node
  int b;  // two_neighbours: second neighbour; extrapolation: reference node
};

struct GrowthCase {
  const char* name;
  int topology;
  std::vector<std::pair<double, double>> nodes;  // node 0 is the best-matching node
  std::vector<NewNode> added;                    // in slot order from n_nodes
  int nan_response_node;                         // -1 for none
};

// Values that differ by node and column in irregular steps.
double data_weight(int node, int c) { return 1.0 + node * 1.7 - c * 0.3 + ((node * c) % 3) * 0.11; }
double response_weight(int node, int k) { return -2.0 + node * 0.9 + k * 0.45 - (node % 2) * 0.33; }

Training spawning_sample(const GrowthCase& g, int n_cols, int y_cols) {
  Training t;
  t.topology = g.topology;
  t.phase = 1;
  t.epochs = 1;
  t.n_rows = 2;
  t.n_nodes = static_cast<int>(g.nodes.size());
  t.max_nodes = t.n_nodes + 8;
  t.n_cols = n_cols;
  t.y_cols = y_cols;
  t.radius = 1.0;
  t.grow_threshold = 0.0;
  t.learn_rate = 0.5;
  t.rate_decay = 1.0;
  t.allocate();
  for (int j = 0; j < t.n_nodes; ++j) {
    t.place(j, g.nodes[j].first, g.nodes[j].second);
    for (int c = 0; c < n_cols; ++c) t.w(j, c) = data_weight(j, c);
    for (int k = 0; k < y_cols; ++k) t.v(j, k) = response_weight(j, k);
  }
  // Registration must clear the error and hits of every slot it fills.
  t.node_error.assign(t.max_nodes, 9.0);
  t.hits.assign(t.max_nodes, 9.0);
  if (g.nan_response_node >= 0 && y_cols > 0) t.v(g.nan_response_node, 0) = nan_value;
  for (int c = 0; c < n_cols; ++c) {
    t.x(0, c) = data_weight(0, c) + 0.125;  // nearest to node 0, at a positive distance
    t.x(1, c) = 0.0;
  }
  for (int k = 0; k < y_cols; ++k) {
    t.y(0, k) = 5.0 - k * 0.7;
    t.y(1, k) = 0.0;
  }
  return t;
}

// Runs the first sample only: one row draw (row 0), then the interrupt at
// the second sample's poll.
void run_first_sample(Training& t) {
  test_host::reset();
  test_host::script_uniform({0.0});
  test_host::arm_interrupt(2);
  ASSERT_EQ(supervised::train_xy(t), Outcome::interrupt) << test_host::error_message();
  EXPECT_EQ(test_host::draws_made(), 1u);
}

// The value the rule gives column `col` of the new node in `slot` of a
// node matrix with leading dimension max_nodes.
double rule_value(const std::vector<double>& m, int max_nodes, int col, int slot, const NewNode& e) {
  const int at = col * max_nodes;
  switch (e.rule) {
    case Rule::two_neighbours:
      return (m[e.a + at] + m[e.b + at]) * 0.5;
    case Rule::extrapolation:
      return m[e.a + at] - (m[e.b + at] - m[e.a + at]);
    case Rule::midpoint: {
      double lo = INFINITY, hi = -INFINITY;
      for (int j = 0; j < slot; ++j) {
        if (m[j + at] < lo) lo = m[j + at];
        if (m[j + at] > hi) hi = m[j + at];
      }
      return (hi + lo) * 0.5;
    }
  }
  return nan_value;
}

void PrintTo(const GrowthCase& g, std::ostream* out) { *out << g.name; }

class SupervisedGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(SupervisedGrowth, NewNodesGetResponseRowsByTheirDataRule) {
  const GrowthCase& g = GetParam();
  struct Columns { int n_cols, y_cols; };
  for (Columns cols : {Columns{2, 3}, Columns{3, 1}, Columns{2, 0}}) {
    SCOPED_TRACE("n_cols " + std::to_string(cols.n_cols) + ", y_cols " + std::to_string(cols.y_cols));
    Training t = spawning_sample(g, cols.n_cols, cols.y_cols);
    run_first_sample(t);
    if (HasFatalFailure()) return;

    const int first = t.n_nodes;
    const int after = first + static_cast<int>(g.added.size());
    EXPECT_EQ(t.node_error[0], 0.0) << "spawning zeroes the best-matching node's error";
    for (int i = 0; i < static_cast<int>(g.added.size()); ++i) {
      const int slot = first + i;
      const NewNode& e = g.added[i];
      SCOPED_TRACE("new node " + std::to_string(slot));
      EXPECT_EQ(t.pos_x(slot), e.x);
      EXPECT_EQ(t.pos_y(slot), e.y);
      EXPECT_EQ(t.node_error[slot], 0.0);
      EXPECT_EQ(t.hits[slot], 0.0);
      for (int c = 0; c < t.n_cols; ++c) {
        EXPECT_EQ(t.w(slot, c), rule_value(t.weights, t.max_nodes, c, slot, e)) << "column " << c;
      }
      for (int k = 0; k < t.y_cols; ++k) {
        EXPECT_EQ(t.v(slot, k), rule_value(t.y_weights, t.max_nodes, k, slot, e))
            << "response column " << k;
        EXPECT_FALSE(std::isnan(t.v(slot, k))) << "response column " << k;
      }
    }
    // Nothing beyond the new nodes, nothing beyond the response columns.
    for (int j = after; j < t.max_nodes; ++j) {
      EXPECT_EQ(t.pos_x(j), untouched) << "slot " << j;
      for (int c = 0; c < t.n_cols; ++c) EXPECT_EQ(t.w(j, c), untouched) << "slot " << j;
      for (int k = 0; k < t.y_cols; ++k) EXPECT_EQ(t.v(j, k), untouched) << "slot " << j;
    }
    for (int j = 0; j < t.max_nodes; ++j) {
      EXPECT_EQ(t.v(j, t.y_cols), untouched) << "guard column, slot " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SupervisedGrowth,
    ::testing::Values(
        // Node 4 is extrapolated away from node 2, node 5 away from node 1.
        GrowthCase{"rectangular_square",
                   0,
                   {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
                   {{0, -1, Rule::extrapolation, 0, 2}, {-1, 0, Rule::extrapolation, 0, 1}},
                   -1},
        // Node 6 at (1, 0) has neighbours 4, 2, 0: the mean of 4 and 2.
        GrowthCase{"hexagonal_patch",
                   1,
                   {{0, 0}, {-1, 0}, {0.5, 0.75}, {-0.5, 0.75}, {0.5, -0.75}, {-0.5, -0.75}},
                   {{1, 0, Rule::two_neighbours, 4, 2}},
                   -1},
        // The first new node touches node 1 as well: the mean of 1 and 0.
        GrowthCase{"rectangular_two_neighbours",
                   0,
                   {{0, 0}, {1, 1}},
                   {{0, 1, Rule::two_neighbours, 1, 0},
                    {0, -1, Rule::extrapolation, 0, 2},
                    {1, 0, Rule::two_neighbours, 1, 0},
                    {-1, 0, Rule::extrapolation, 0, 4}},
                   -1},
        // A best-matching node without neighbours: the first new node takes
        // the midpoint of every column's range over the live nodes, passing
        // over node 2's NaN response; the next ones are extrapolated from the
        // opposite node, or from the highest other neighbour.
        GrowthCase{"isolated_best_matching_node",
                   0,
                   {{0, 0}, {5, 5}, {-4, 2}},
                   {{0, 1, Rule::midpoint, 0, 0},
                    {0, -1, Rule::extrapolation, 0, 3},
                    {1, 0, Rule::extrapolation, 0, 4},
                    {-1, 0, Rule::extrapolation, 0, 5}},
                   2}),
    [](const ::testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

// Every node added around a single node copies that node's data and
// response rows, on the lattice and off it (where the new nodes need not
// find the best-matching node among their neighbours).
TEST(SupervisedGrowth, SingleNodeMapCopiesTheNodeIntoEveryNewNode) {
  struct Start { int topology; double x, y; int added; };
  for (Start s : {Start{0, 0, 0, 4}, Start{1, 0, 0, 6}, Start{0, 0.1, 0.3, 4}, Start{1, 0.1, 0.2, 6}}) {
    SCOPED_TRACE("topology " + std::to_string(s.topology) + " at " + std::to_string(s.x) + ", " +
                 std::to_string(s.y));
    GrowthCase g{"single", s.topology, {{s.x, s.y}}, {}, -1};
    Training t = spawning_sample(g, 2, 3);
    run_first_sample(t);
    if (HasFatalFailure()) return;

    for (int slot = 1; slot <= s.added; ++slot) {
      EXPECT_EQ(t.pos_x(slot), ax[slot - 1] + s.x) << "slot " << slot;
      EXPECT_EQ(t.pos_y(slot), s.y + ay[slot - 1]) << "slot " << slot;
      for (int c = 0; c < t.n_cols; ++c) EXPECT_EQ(t.w(slot, c), t.w(0, c)) << "slot " << slot;
      for (int k = 0; k < t.y_cols; ++k) EXPECT_EQ(t.v(slot, k), t.v(0, k)) << "slot " << slot;
    }
    EXPECT_EQ(t.pos_x(s.added + 1), untouched);
  }
}

// ---------------------------------------------------------------------------
// Response weights in the sample's update, and in pruning.

// A 3 x 3 rectangular patch; node j sits at (j % 3, j / 3). Row 1 of X is
// next to the centre node 4, whose neighbours are 1, 3, 5 and 7.
Training centre_patch() {
  Training t;
  t.topology = 0;
  t.phase = 2;
  t.epochs = 1;
  t.n_rows = 2;
  t.n_nodes = 9;
  t.max_nodes = 9;
  t.n_cols = 2;
  t.y_cols = 2;
  t.radius = 1.0;
  t.allocate();
  for (int j = 0; j < 9; ++j) {
    t.place(j, j % 3, j / 3);
    t.w(j, 0) = j % 3;
    t.w(j, 1) = j / 3;
    t.v(j, 0) = 10.0 + j;
    t.v(j, 1) = 20.0 - j;
  }
  t.x(0, 0) = -3.0;
  t.x(0, 1) = -3.0;
  t.x(1, 0) = 1.05;
  t.x(1, 1) = 0.95;
  t.y(0, 0) = 0.0;
  t.y(0, 1) = 0.0;
  t.y(1, 0) = 0.3;
  t.y(1, 1) = 0.6;
  return t;
}

TEST(SupervisedUpdate, NanInTheDrawnResponseRowReachesOnlyTheNeighbourhood) {
  Training clean = centre_patch();
  Training with_nan = centre_patch();
  with_nan.y(1, 1) = nan_value;
  const Training start = clean;
  const std::vector<double> draws = {0.75, 0.75};  // row 1 both times

  const RunResult a = run_with_stream(clean, draws, true);
  const RunResult b = run_with_stream(with_nan, draws, true);
  ASSERT_EQ(a.outcome, Outcome::returned) << a.error;
  ASSERT_EQ(b.outcome, Outcome::returned) << b.error;

  EXPECT_EQ(b.draws, a.draws);
  expect_same(with_nan.weights, clean.weights, "weights");
  expect_same(with_nan.node_error, clean.node_error, "node_error");
  expect_same(with_nan.hits, clean.hits, "hits");
  expect_same(with_nan.progress, clean.progress, "progress");
  EXPECT_EQ(clean.hits[4], 2.0);
  for (int j = 0; j < 9; ++j) {
    SCOPED_TRACE("node " + std::to_string(j));
    EXPECT_EQ(with_nan.v(j, 0), clean.v(j, 0));
    const bool in_neighbourhood = j == 4 || j == 1 || j == 3 || j == 5 || j == 7;
    if (in_neighbourhood) {
      EXPECT_TRUE(std::isnan(with_nan.v(j, 1)));
      EXPECT_NE(clean.v(j, 0), start.v(j, 0));
    } else {
      EXPECT_EQ(with_nan.v(j, 1), start.v(j, 1));
      EXPECT_EQ(clean.v(j, 0), start.v(j, 0));
    }
  }
}

bool is_quiet_nan(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return std::isnan(value) && ((bits >> 51) & 1u) == 1u;
}

// Five nodes in a row; the three samples are won by nodes 0, 2 and 4, so
// pruning moves node 4 into slot 1 and then removes node 3 in place.
TEST(SupervisedPruning, MovesTheLastResponseRowIntoTheHoleAndMarksItsSlot) {
  Training t;
  t.topology = 0;
  t.phase = 1;
  t.epochs = 1;
  t.n_rows = 3;
  t.n_nodes = 5;
  t.max_nodes = 12;
  t.n_cols = 1;
  t.y_cols = 2;
  t.radius = 0.5;  // only the best-matching node moves
  t.learn_rate = 0.5;
  t.rate_decay = 1.0;
  t.allocate();
  for (int j = 0; j < 5; ++j) {
    t.place(j, j, 0);
    t.w(j, 0) = 10.0 * j;
    t.v(j, 0) = j;
    t.v(j, 1) = -j;
  }
  const double rows[3] = {0.5, 21.0, 42.0};
  for (int r = 0; r < 3; ++r) {
    t.x(r, 0) = rows[r];
    t.y(r, 0) = 2.0 * r + 1.0;
    t.y(r, 1) = 2.0 * r + 2.0;
  }

  const RunResult result = run_with_stream(t, {0.0, 0.4, 0.7}, true);  // rows 0, 1, 2
  ASSERT_EQ(result.outcome, Outcome::returned) << result.error;
  EXPECT_EQ(result.draws, 3u);
  ASSERT_EQ(t.n_nodes, 3);

  const double factor = (1.0 - 3.8 / 5.0) * 1.0;
  const double rate[3] = {0.5 * factor, 0.5 * factor * factor, 0.5 * factor * factor * factor};
  auto move = [](double value, double target, double r) { return ((target - value) * r) * 1.0 + value; };
  // Sample s moves node 2s towards row s; the survivors sit in slots 0, 1, 2
  // as old nodes 0, 4 and 2.
  const int old_node[3] = {0, 4, 2};
  const int sample_of_slot[3] = {0, 2, 1};
  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const int node = old_node[slot];
    const int s = sample_of_slot[slot];
    EXPECT_EQ(t.pos_x(slot), node);
    EXPECT_EQ(t.hits[slot], 1.0);
    EXPECT_EQ(t.w(slot, 0), move(10.0 * node, rows[s], rate[s]));
    EXPECT_EQ(t.v(slot, 0), move(node, 2.0 * s + 1.0, rate[s]));
    EXPECT_EQ(t.v(slot, 1), move(-node, 2.0 * s + 2.0, rate[s]));
    // The node's error moves with it: sqrt(((x - w) x 0.25)^2 / 1) per win.
    const double d = (rows[s] - 10.0 * node) * 0.25;
    EXPECT_EQ(t.node_error[slot], std::sqrt(d * d / 1.0) / 1.0);
  }
  for (int slot : {3, 4}) {
    SCOPED_TRACE("freed slot " + std::to_string(slot));
    EXPECT_TRUE(is_quiet_nan(t.v(slot, 0)));
    EXPECT_TRUE(is_quiet_nan(t.v(slot, 1)));
    EXPECT_TRUE(is_quiet_nan(t.w(slot, 0)));
    EXPECT_TRUE(is_quiet_nan(t.pos_x(slot)));
    EXPECT_TRUE(is_quiet_nan(t.pos_y(slot)));
    EXPECT_EQ(t.hits[slot], 0.0);
  }
  for (int j = 5; j < t.max_nodes; ++j) {
    EXPECT_EQ(t.v(j, 0), untouched);
    EXPECT_EQ(t.v(j, 1), untouched);
  }
  for (int j = 0; j < t.max_nodes; ++j) EXPECT_EQ(t.v(j, 2), untouched) << "guard column";
}

TEST(SupervisedPruning, ZeroRowsPassTheRowTestAndPruneEveryNode) {
  Training t;
  t.phase = 1;
  t.epochs = 1;
  t.n_rows = 0;
  t.n_nodes = 3;
  t.max_nodes = 4;
  t.n_cols = 1;
  t.y_cols = 2;
  t.allocate();
  for (int j = 0; j < 3; ++j) {
    t.place(j, j, 0);
    t.w(j, 0) = j;
    t.v(j, 0) = j;
    t.v(j, 1) = j;
  }
  const RunResult result = run_with_stream(t, {}, true);
  ASSERT_EQ(result.outcome, Outcome::returned) << result.error;
  EXPECT_EQ(result.console, ".\n");
  EXPECT_EQ(t.n_nodes, 0);
  EXPECT_TRUE(std::isnan(t.progress_at(0, 3)));
  for (int j = 0; j < 3; ++j) {
    EXPECT_TRUE(std::isnan(t.v(j, 0))) << j;
    EXPECT_TRUE(std::isnan(t.v(j, 1))) << j;
  }
  EXPECT_EQ(t.v(3, 0), untouched);
}

// ---------------------------------------------------------------------------
// Failures.

struct FailureCase {
  const char* name;
  int n_nodes;
  int max_nodes;
  double x_row1_col1;  // the last row of X, the one drawn
  double grow_threshold;
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SupervisedFailure : public ::testing::TestWithParam<FailureCase> {};

// The drawn row is the last one (u = 0.75 of two rows), so these also show
// that every row can be drawn.
TEST_P(SupervisedFailure, RaisesItsMessageAfterTheRowDraw) {
  const FailureCase& c = GetParam();
  Training t;
  t.phase = 1;
  t.epochs = 1;
  t.n_rows = 2;
  t.n_nodes = c.n_nodes;
  t.max_nodes = c.max_nodes;
  t.n_cols = 2;
  t.y_cols = 1;
  t.grow_threshold = c.grow_threshold;
  t.allocate();
  for (int j = 0; j < c.n_nodes; ++j) {
    t.place(j, j, 0);
    t.w(j, 0) = j;
    t.w(j, 1) = j;
    t.v(j, 0) = j;
  }
  t.x(0, 0) = 0.0;
  t.x(0, 1) = 0.0;
  t.x(1, 0) = 0.5;
  t.x(1, 1) = c.x_row1_col1;
  t.y(0, 0) = 0.0;
  t.y(1, 0) = nan_value;  // a NaN in Y never stops a run

  const RunResult result = run_with_stream(t, {0.75}, true);
  ASSERT_EQ(result.outcome, Outcome::error);
  EXPECT_EQ(result.error, c.message);
  EXPECT_EQ(result.draws, 1u);
  EXPECT_EQ(t.n_nodes, c.n_nodes);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SupervisedFailure,
    ::testing::Values(
        FailureCase{"nan_in_drawn_data_row", 3, 10, nan_value, 1e300,
                    quillane::train::no_winner_message},
        FailureCase{"no_live_node", 0, 10, 0.5, 1e300, quillane::train::no_winner_message},
        FailureCase{"capacity", 1, 6, 0.5, 0.0, quillane::train::capacity_message}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(SupervisedFailure, MessagesAreTheFixedTexts) {
  EXPECT_STREQ(quillane::train::no_winner_message,
               "Critical: No best matching node found. This should not happen.");
  EXPECT_STREQ(quillane::train::capacity_message,
               "Number of nodes exceeded maximum capacity. Consider adjusting max gridsize or "
               "reducing Spreading Factor.");
}

}  // namespace
