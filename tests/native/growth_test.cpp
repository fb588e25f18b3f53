// The growth step: the growth and capacity tests, error spreading, node
// spawning and the weights of new nodes. Most cases run the step itself on a
// neighbourhood built as the trainer builds it; the last ones watch it
// through a whole training run.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/grid/node_list.h"
#include "core/train/growth_step.h"
#include "core/train/neighbourhood.h"
#include "training_fixture.h"

namespace {

using quillane::train::StepStatus;
using quillane::train::TrainerState;
using quillane::train::TrainingSettings;
using training_fixture::after_samples;
using training_fixture::decayed;
using training_fixture::HostTest;
using training_fixture::nan;
using training_fixture::Point;
using training_fixture::same_bits;
using training_fixture::toward;
using training_fixture::TrainingCall;

constexpr double learn_rate = 0.5;
constexpr double rate_before = 0.125;  // the sample's rate before the step

// A map ready for one growth step: the step runs in a growing epoch with
// best-matching node `bmu`, whose error is 1.0 against a threshold of 0.5.
struct GrowthCase {
  explicit GrowthCase(int topology, double radius, int capacity = 24, int columns = 2)
      : call(capacity, columns) {
    call.topology = topology;
    call.radius = radius;
    call.learn_rate = learn_rate;
    call.grow_threshold = 0.5;
    call.distrib_factor = 0.25;
  }

  int add(Point p, std::vector<double> w) { return call.add_node(p.x, p.y, w); }

  // Builds the sample's neighbourhood, runs the step and releases the list.
  StepStatus grow(int bmu, double error = 1.0) {
    call.node_error[bmu] = error;
    block = call.args();
    state = call.state(block, bmu);
    state.rate = rate_before;
    state.grow_events = 3;
    ll_node* neighbourhood = quillane::train::build_neighbourhood(state);
    const StepStatus status = quillane::train::grow(state, neighbourhood);
    call.memory.pool.release(neighbourhood);
    return status;
  }

  TrainingCall call;
  TrainingSettings block{};
  TrainerState state{};
};

// Weights of node k: column c holds 10 k + c + 0.5, all distinct.
std::vector<double> weights_of(int k) { return {10.0 * k + 0.5, 10.0 * k + 1.5}; }

class GrowthStep : public HostTest {};

TEST_F(GrowthStep, NothingHappensUnlessTheErrorPassesTheThresholdInAGrowingEpoch) {
  struct Case {
    const char* what;
    double error;
    double threshold;
    int phase;
  };
  const Case cases[] = {
      {"error equal to the threshold", 0.5, 0.5, 1},
      {"NaN error", nan, 0.5, 1},
      {"NaN threshold", 1.0, nan, 1},
      {"smoothing epoch", 1.0, 0.5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrowthCase g(0, 1.0);
    g.call.phase = c.phase;
    g.add({0, 0}, weights_of(0));
    g.add({1, 0}, weights_of(1));
    g.call.grow_threshold = c.threshold;
    g.call.node_error[0] = c.error;
    const std::vector<double> weights = g.call.weights;
    const std::vector<double> positions = g.call.node_pos;
    const std::vector<double> errors = g.call.node_error;
    EXPECT_EQ(g.grow(0, c.error), StepStatus::ok);
    EXPECT_EQ(g.state.nodes, 2);
    EXPECT_EQ(g.state.rate, rate_before);
    EXPECT_EQ(g.state.grow_events, 3);
    EXPECT_TRUE(same_bits(g.call.weights, weights));
    EXPECT_TRUE(same_bits(g.call.node_pos, positions));
    EXPECT_TRUE(same_bits(g.call.node_error, errors));
  }
}

TEST_F(GrowthStep, RectangularSquareSpawnsTwoNodesByExtrapolation) {
  GrowthCase g(0, 1.0);
  g.add({0, 0}, weights_of(0));
  g.add({1, 0}, weights_of(1));
  g.add({0, 1}, weights_of(2));
  g.add({1, 1}, weights_of(3));
  // Slots 4 and 5 hold a pruned node's leftovers, slot 4 even at (0, -1).
  g.call.pos_x(4) = 0;
  g.call.pos_y(4) = -1;
  for (int slot : {4, 5}) {
    g.call.node_error[slot] = 9.0;
    g.call.hits[slot] = 7.0;
    g.call.weight(slot, 0) = 99.0;
  }

  EXPECT_EQ(g.grow(0), StepStatus::ok);
  EXPECT_EQ(g.state.nodes, 6);
  EXPECT_EQ(g.state.rate, learn_rate);
  EXPECT_EQ(g.state.grow_events, 4);
  EXPECT_EQ(g.call.node_error[0], 0.0);
  const Point placed[] = {{0, -1}, {-1, 0}};
  const int opposite[] = {2, 1};
  for (int k = 0; k < 2; ++k) {
    const int fresh = 4 + k;
    EXPECT_EQ(g.call.pos_x(fresh), placed[k].x);
    EXPECT_EQ(g.call.pos_y(fresh), placed[k].y);
    EXPECT_EQ(g.call.node_error[fresh], 0.0);
    EXPECT_EQ(g.call.hits[fresh], 0.0);
    for (int c = 0; c < 2; ++c) {
      const double w0 = g.call.weight(0, c);
      EXPECT_EQ(g.call.weight(fresh, c), w0 - (g.call.weight(opposite[k], c) - w0))
          << "node " << fresh << " column " << c;
    }
  }
  EXPECT_TRUE(std::isnan(g.call.pos_x(6)));
}

TEST_F(GrowthStep, HexagonalGapIsFilledFromTheTwoHighestNeighbours) {
  GrowthCase g(1, 1.0);
  const Point around[] = {{0, 0}, {-1, 0}, {0.5, 0.75}, {-0.5, 0.75}, {0.5, -0.75}, {-0.5, -0.75}};
  for (int k = 0; k < 6; ++k) g.add(around[k], weights_of(k));

  EXPECT_EQ(g.grow(0), StepStatus::ok);
  EXPECT_EQ(g.state.nodes, 7);
  EXPECT_EQ(g.state.grow_events, 4);
  EXPECT_EQ(g.state.rate, learn_rate);
  EXPECT_EQ(g.call.pos_x(6), 1.0);
  EXPECT_EQ(g.call.pos_y(6), 0.0);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(g.call.weight(6, c), (g.call.weight(4, c) + g.call.weight(2, c)) * 0.5);
  }
}

// Without an opposite node the reference is the highest other neighbour.
TEST_F(GrowthStep, ExtrapolationFallsBackToTheHighestOtherNeighbour) {
  GrowthCase g(0, 1.0);
  g.add({0, 0}, weights_of(0));
  g.add({1, 0}, weights_of(1));
  EXPECT_EQ(g.grow(0), StepStatus::ok);
  ASSERT_EQ(g.state.nodes, 5);
  // Node 2 at (0, 1): no node at (0, -1), so node 1 is the reference. Nodes 3
  // at (0, -1) and 4 at (-1, 0) have nodes 2 and 1 opposite.
  const int reference[] = {1, 2, 1};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 2; ++c) {
      const double w0 = g.call.weight(0, c);
      EXPECT_EQ(g.call.weight(2 + k, c), w0 - (g.call.weight(reference[k], c) - w0))
          << "node " << 2 + k;
    }
  }
}

TEST_F(GrowthStep, ASingleNodeHandsItsWeightsToEveryNewNode) {
  for (int topology : {0, 1}) {
    SCOPED_TRACE(topology == 1 ? "hexagonal" : "rectangular");
    test_host::reset();
    GrowthCase g(topology, 1.0, 24, 3);
    const std::vector<double> w = {0.1, -2.5, nan};
    g.add({0, 0}, w);
    EXPECT_EQ(g.grow(0), StepStatus::ok);
    const int added = topology == 1 ? 6 : 4;
    ASSERT_EQ(g.state.nodes, 1 + added);
    for (int k = 1; k <= added; ++k) {
      EXPECT_EQ(g.call.pos_x(k), ax[k - 1]);
      EXPECT_EQ(g.call.pos_y(k), ay[k - 1]);
      EXPECT_EQ(g.call.weight(k, 0), 0.1) << k;
      EXPECT_EQ(g.call.weight(k, 1), -2.5) << k;
      EXPECT_TRUE(std::isnan(g.call.weight(k, 2))) << k;
    }
  }
}

// A node without grid neighbours takes the midpoint of each column's range
// over the live nodes; NaN values are passed over.
TEST_F(GrowthStep, AnIsolatedNodeSpawnsAtTheMidpointOfTheLiveRange) {
  GrowthCase g(0, 1.0);
  g.add({0, 0}, {1.0, nan});
  g.add({5, 5}, {4.0, 3.0});
  g.add({9, 9}, {-2.0, nan});
  g.call.weight(3, 0) = 99.0;  // left over in the slot the new node takes
  g.call.weight(3, 1) = 99.0;
  EXPECT_EQ(g.grow(0), StepStatus::ok);
  EXPECT_EQ(g.state.nodes, 7);
  EXPECT_EQ(g.call.weight(3, 0), (4.0 + -2.0) * 0.5);
  EXPECT_EQ(g.call.weight(3, 1), (3.0 + 3.0) * 0.5);
}

TEST_F(GrowthStep, AFullRingSpreadsTheError) {
  struct Case {
    const char* what;
    int topology;
    const std::vector<Point>* patch;
    int nodes;
    double radius;
    int spread_to;  // the first ring: nodes 1 .. spread_to
  };
  const Case cases[] = {
      {"hexagonal, radius 1", 1, &training_fixture::hexagonal_patch, 7, 1.0, 6},
      {"hexagonal, radius 2", 1, &training_fixture::hexagonal_patch, 19, 2.0, 6},
      {"rectangular, radius 1", 0, &training_fixture::square_patch, 5, 1.0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrowthCase g(c.topology, c.radius, 32);
    for (int k = 0; k < c.nodes; ++k) {
      g.add((*c.patch)[k], weights_of(k));
      g.call.node_error[k] = 0.1 * k;
    }
    const std::vector<double> errors = g.call.node_error;
    const std::vector<double> weights = g.call.weights;
    EXPECT_EQ(g.grow(0, 3.0), StepStatus::ok);
    EXPECT_EQ(g.state.nodes, c.nodes);
    EXPECT_EQ(g.state.rate, rate_before);
    EXPECT_EQ(g.state.grow_events, 3);
    EXPECT_EQ(g.call.node_error[0], 3.0 * 0.5);
    for (int k = 1; k < c.nodes; ++k) {
      EXPECT_EQ(g.call.node_error[k], k <= c.spread_to ? errors[k] * (0.25 + 1.0) : errors[k])
          << "node " << k;
    }
    EXPECT_TRUE(same_bits(g.call.weights, weights));
  }
}

// A radius that is not a whole number never counts the first ring as inner,
// so a surrounded node spawns, finds no free position, and still resets.
TEST_F(GrowthStep, SurroundedNodeWithAFractionalRadiusSpawnsNothing) {
  for (double radius : {1.5, 0.5}) {
    SCOPED_TRACE(radius);
    GrowthCase g(1, radius);
    for (int k = 0; k < 7; ++k) g.add(training_fixture::hexagonal_patch[k], weights_of(k));
    const std::vector<double> positions = g.call.node_pos;
    EXPECT_EQ(g.grow(0), StepStatus::ok);
    EXPECT_EQ(g.state.nodes, 7);
    EXPECT_EQ(g.call.node_error[0], 0.0);
    EXPECT_EQ(g.state.rate, learn_rate);
    EXPECT_EQ(g.state.grow_events, 4);
    EXPECT_TRUE(same_bits(g.call.node_pos, positions));
  }
}

TEST_F(GrowthStep, CapacityAdmitsGrowthUpToMaxNodesMinusSix) {
  struct Case {
    const char* what;
    int nodes;  // a hexagonal patch: 1 alone, 7 surrounded
    int capacity;
    StepStatus status;
    int nodes_after;
  };
  const Case cases[] = {
      {"single node, max_nodes - 6: fills the slots exactly", 1, 7, StepStatus::ok, 7},
      {"single node, max_nodes - 5", 1, 6, StepStatus::capacity_exceeded, 1},
      {"surrounded, max_nodes - 6: spreads", 7, 13, StepStatus::ok, 7},
      {"surrounded, max_nodes - 5: raises before spreading", 7, 12,
       StepStatus::capacity_exceeded, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrowthCase g(1, 1.0, c.capacity);
    for (int k = 0; k < c.nodes; ++k) g.add(training_fixture::hexagonal_patch[k], weights_of(k));
    EXPECT_EQ(g.grow(0), c.status);
    EXPECT_EQ(g.state.nodes, c.nodes_after);
    if (c.status == StepStatus::capacity_exceeded) {
      EXPECT_EQ(g.call.node_error[0], 1.0);
      EXPECT_EQ(g.state.grow_events, 3);
    }
  }
}

// Coordinates off the lattice: 0.3 + 1.0 - 1.0 is not 0.3, so no new node
// finds the winner among its neighbours. The new nodes still take their
// weights from the winner's side.
TEST_F(GrowthStep, OffLatticeNodesWithoutNeighboursUseTheWinnersSide) {
  ASSERT_NE((0.3 + 1.0) - 1.0, 0.3);
  ASSERT_NE((-1.0 + 0.1) + 1.0, 0.1);
  GrowthCase g(0, 1.0, 24, 1);
  g.add({0.1, 0.3}, {1.0});
  g.add({1.0 + 0.1, 0.3}, {3.0});
  EXPECT_EQ(g.grow(0), StepStatus::ok);
  ASSERT_EQ(g.state.nodes, 5);
  EXPECT_EQ(g.call.pos_y(2), 0.3 + 1.0);
  EXPECT_EQ(g.call.pos_y(3), 0.3 + -1.0);
  EXPECT_EQ(g.call.pos_x(4), -1.0 + 0.1);
  // Node 2 extrapolates away from node 1, the winner's only other neighbour;
  // nodes 3 and 4 away from nodes 2 and 3 or 1, which carry 1 - (-1 - 1) = 3.
  EXPECT_EQ(g.call.weights[2], 1.0 - (3.0 - 1.0));
  EXPECT_EQ(g.call.weights[3], 1.0 - (-1.0 - 1.0));
  EXPECT_EQ(g.call.weights[4], 1.0 - (3.0 - 1.0));
}

// Through the trainer: node 0 at 0 and three nodes far away (node 3 at 300).
// The first sample, on row 0 at 1, passes the threshold 0.95 with error 1 and
// spawns four nodes around node 0. The second sample, on row 1 at 300.5, is
// won by node 3 with error 0.5; its rate starts again from learn_rate,
// decayed with the eight nodes there are now.
TEST_F(GrowthStep, TheTrainerRestartsTheRateWithTheGrownNodeCount) {
  TrainingCall start;
  start.set_rows({{1.0}, {300.5}});
  start.learn_rate = 0.5;
  start.rate_decay = 3.0;
  start.grow_threshold = 0.95;
  start.add_node(0, 0, {0.0});
  for (int k = 1; k < 4; ++k) start.add_node(10.0 * k, 0, {100.0 * k});
  const std::vector<double> draws = {0.2, 0.5};  // rows 0, then 1

  const TrainingCall first = after_samples(start, 1, draws);
  const double w0 = toward(1.0, 0.0, decayed(0.5, 4, 3.0), 1.0);
  EXPECT_EQ(first.weights[0], w0);
  EXPECT_EQ(first.pos_y(4), 1.0);  // the first new node, above node 0
  EXPECT_TRUE(std::isnan(first.pos_x(8)));
  EXPECT_EQ(first.n_nodes, 4);  // written back only at the finish

  test_host::reset();
  test_host::script_uniform(draws);
  TrainingCall call = start;
  ASSERT_EQ(call.run(), test_host::Outcome::returned);
  EXPECT_EQ(test_host::draws_made(), 2u);
  EXPECT_EQ(call.progress_at(0, 4), 8.0);
  EXPECT_EQ(call.progress_at(0, 5), 1.0);
  // Nodes 0 and 3 won a sample each; pruning moves node 3 into slot 1.
  ASSERT_EQ(call.n_nodes, 2);
  EXPECT_EQ(call.weights[0], w0);
  EXPECT_EQ(call.pos_x(1), 30.0);
  EXPECT_EQ(call.weights[1], toward(300.5, 300.0, decayed(0.5, 8, 3.0), 1.0));
  EXPECT_NE(decayed(0.5, 8, 3.0), decayed(decayed(0.5, 4, 3.0), 4, 3.0));
}

TEST_F(GrowthStep, TheTrainerFillsTheCapacityExactly) {
  TrainingCall call(7);
  call.topology = 1;
  call.n_rows = 1;
  call.data = {1.0};
  call.grow_threshold = 0.0;
  call.add_node(0, 0, {0.0});
  test_host::script_uniform({0.5});
  ASSERT_EQ(call.run(), test_host::Outcome::returned);
  EXPECT_EQ(call.progress_at(0, 4), 7.0);
  EXPECT_EQ(call.progress_at(0, 5), 1.0);
  EXPECT_EQ(call.n_nodes, 1);
}

}  // namespace
