// The front end's options that keep a map ordered: pruning that never
// splits the grid, the floor under the smoothing radius, and the supervised
// winner chosen on the data and the response together.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/grid/component_split.h"
#include "core/grid/position_index.h"
#include "core/train/epoch_close.h"
#include "core/train/training_run.h"
#include "supervised_fixture.h"
#include "training_fixture.h"

namespace {

namespace grid = quillane::grid;
namespace train = quillane::train;
using training_fixture::HostTest;
using training_fixture::Point;
using training_fixture::toward;
using training_fixture::TrainingCall;

// Whether removing node `node` of a grid of `points` keeps its component
// connected.
bool keeps_connected(grid::Topology topology, const std::vector<Point>& points, int node) {
  const int n = static_cast<int>(points.size());
  std::vector<double> node_pos(2 * static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    node_pos[k] = points[k].x;
    node_pos[k + n] = points[k].y;
  }
  grid::PositionIndex positions;
  positions.build(node_pos.data(), n, n);
  grid::ComponentSearch search;
  grid::prepare_component_search(search, positions);
  return grid::removal_keeps_connected(positions, node_pos.data(), n, topology, node, search);
}

class ComponentSplit : public HostTest {};
class OrderedTraining : public HostTest {};

TEST_F(ComponentSplit, ARemovalIsAllowedExactlyWhenTheComponentStaysInOnePiece) {
  const grid::Topology hex = grid::Topology::hexagonal;
  const grid::Topology rect = grid::Topology::rectangular;
  // The long way round from (0, 1) to (2, 1) below the row of (1, 1): no
  // position of it lies next to (1, 1), so only the search finds it.
  const std::vector<Point> detour = {{1, 1},  {0, 1},  {2, 1},  {-1, 1}, {-1, 0},
                                     {-1, -1}, {0, -1}, {1, -1}, {2, -1}, {3, -1},
                                     {3, 0},  {3, 1}};
  struct Case {
    const char* what;
    grid::Topology topology;
    std::vector<Point> points;
    int node;
    bool keeps;
  };
  const Case cases[] = {
      {"middle of a rectangular row", rect, {{0, 0}, {1, 0}, {2, 0}}, 1, false},
      {"end of a rectangular row", rect, {{0, 0}, {1, 0}, {2, 0}}, 2, true},
      {"lone node", rect, {{0, 0}, {5, 5}}, 1, true},
      {"corner of a square, joined by the diagonal", rect, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 0,
       true},
      {"bend without the diagonal", rect, {{0, 0}, {1, 0}, {1, 1}}, 1, false},
      {"bend joined by the diagonal where the ring starts", rect,
       {{0, 0}, {1, 0}, {0, -1}, {1, -1}}, 0, true},
      {"bend without that diagonal", rect, {{0, 0}, {1, 0}, {0, -1}}, 0, false},
      // Diagonal positions are in the ring only to join neighbours; a node
      // there is no neighbour, and a piece touching the node only so does
      // not hold it.
      {"end of a row with another piece on its diagonal", rect, {{0, 0}, {1, 0}, {-1, -1}}, 0,
       true},
      {"lone node between diagonal pieces", rect, {{0, 0}, {1, 1}, {-1, -1}}, 0, true},
      {"bridge joined the long way round", rect, detour, 0, true},
      {"bridge once the long way is cut", rect,
       std::vector<Point>(detour.begin(), detour.end() - 1), 0, false},
      {"middle of a hexagonal row", hex, {{0, 0}, {1, 0}, {2, 0}}, 1, false},
      {"corner of a hexagonal triangle", hex, {{0, 0}, {1, 0}, {0.5, 0.75}}, 0, true},
      {"centre of a full hexagon", hex,
       {{0, 0}, {1, 0}, {0.5, 0.75}, {-0.5, 0.75}, {-1, 0}, {-0.5, -0.75}, {0.5, -0.75}}, 0,
       true},
      {"hexagonal neck between two pairs", hex,
       {{0, 0}, {1, 0}, {1.5, 0.75}, {-1, 0}, {-1.5, -0.75}}, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keeps_connected(c.topology, c.points, c.node), c.keeps) << c.what;
  }
}

// A rectangular row of nodes at (0, 0), (1, 0), ... with the given hits,
// closed as a growing epoch under `pruning`; returns the x of the nodes
// left, in slot order.
std::vector<double> prune_row(const std::vector<double>& hits, train::Pruning pruning) {
  TrainingCall call(8, 1);
  call.topology = 0;
  for (std::size_t k = 0; k < hits.size(); ++k) {
    call.add_node(static_cast<double>(k), 0.0, {static_cast<double>(k)});
    call.hits[k] = hits[k];
  }
  train::TrainingSettings block = call.args();
  block.pruning = pruning;
  train::TrainerState state = call.state(block, 0);
  state.growing = true;
  train::close_epoch(state);
  std::vector<double> left;
  for (int j = 0; j < state.nodes; ++j) left.push_back(call.pos_x(j));
  return left;
}

TEST_F(ComponentSplit, PruningSkipsARemovalThatWouldSplitAndMakesTheOthers) {
  struct Case {
    std::vector<double> hits;
    std::vector<double> connected;  // nodes left by connected pruning
    std::vector<double> unwon;      // nodes left by the library's rule
  };
  const Case cases[] = {
      // The unwon middle node is the only bridge: it stays.
      {{3, 0, 2}, {0, 1, 2}, {0, 2}},
      // An unwon end goes; the unwon node inside it is a bridge until then,
      // and goes in the next pass.
      {{3, 0, 0}, {0}, {0}},
      // Unwon ends at both sides go; the bridge between won nodes stays.
      {{0, 1, 0, 1, 0}, {3, 1, 2}, {3, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prune_row(c.hits, train::Pruning::connected), c.connected);
    EXPECT_EQ(prune_row(c.hits, train::Pruning::unwon), c.unwon);
  }
}

// A rectangular map in pieces trained for one growing epoch: every node
// wins a row of its own except node 0, so pruning decides node 0 alone.
// Rows with 3 nodes or fewer move nothing in a growing epoch (the rate
// factor is 0), so the positions stay as they are.
TEST_F(OrderedTraining, ConnectedPruningOfAMapInPiecesCountsOnlyGridNeighbours) {
  struct Case {
    const char* what;
    std::vector<Point> others;  // nodes 1, 2, ...: each wins one row
    int nodes_left;
  };
  const Case cases[] = {
      {"end of a piece with a second piece on its diagonal", {{1, 0}, {-1, -1}}, 2},
      {"between two pieces, diagonal to both", {{1, 1}, {-1, -1}}, 2},
      {"the only join of two pieces", {{1, 0}, {-1, 0}}, 3},
      {"a join with a second path round by the diagonals", {{1, 0}, {-1, 0}, {-1, 1}, {0, 1},
                                                              {1, 1}}, 5},
  };
  for (const Case& c : cases) {
    test_host::reset();
    TrainingCall call(16, 1);
    call.topology = 0;
    call.add_node(0.0, 0.0, {1000.0});
    std::vector<std::vector<double>> rows;
    std::vector<double> draws;
    const int n_rows = static_cast<int>(c.others.size());
    for (int k = 0; k < n_rows; ++k) {
      call.add_node(c.others[k].x, c.others[k].y, {10.0 * k});
      rows.push_back({10.0 * k});
      draws.push_back((k + 0.5) / n_rows);  // row k
    }
    call.set_rows(rows);
    test_host::script_uniform(draws);
    train::TrainingSettings block = call.args();
    block.pruning = train::Pruning::connected;
    ASSERT_EQ(settings_call::run_training(block), test_host::Outcome::returned) << c.what;
    EXPECT_EQ(call.n_nodes, c.nodes_left) << c.what;
  }
}

// Two neighbouring nodes on a rectangular grid, weights 0 and 5, and one
// row at 1: one smoothing sample whose radius, (1 x 0.5) / 1, builds no
// ring unless a final radius raises it.
TEST_F(OrderedTraining, TheFinalRadiusKeepsTheFirstRingMovingThroughSmoothing) {
  struct Case {
    double final_radius;
    double neighbour_after;
  };
  const double smoothing_rate = 0.05;
  const Case cases[] = {
      {0.0, 5.0},
      {1.0, toward(1.0, 5.0, smoothing_rate, 1.0 / (1.0 + 1.0))},
      {2.0, toward(1.0, 5.0, smoothing_rate, 2.0 / (2.0 + 1.0))},
  };
  for (const Case& c : cases) {
    test_host::reset();
    TrainingCall call(8, 1);
    call.phase = 2;
    call.radius = 0.5;
    call.set_rows({{1.0}});
    call.add_node(0.0, 0.0, {0.0});
    call.add_node(1.0, 0.0, {5.0});
    test_host::script_uniform({0.5});
    train::TrainingSettings block = call.args();
    block.final_radius = c.final_radius;
    ASSERT_EQ(settings_call::run_training(block), test_host::Outcome::returned);
    EXPECT_EQ(call.weight(0, 0), toward(1.0, 0.0, smoothing_rate, 1.0));
    EXPECT_EQ(call.weight(1, 0), c.neighbour_after) << c.final_radius;
  }
}

// The floor is under the smoothing radius only: a growing epoch keeps its
// radius below it. Five nodes in a rectangular row (so that the growing
// rate is not 0), weights 0, 5, ...; the first of two samples of row 1 moves
// node 0 alone, and the second sample's poll stops the call.
TEST_F(OrderedTraining, AGrowingEpochKeepsARadiusBelowTheFloor) {
  for (const double final_radius : {0.0, 1.0, 2.0}) {
    test_host::reset();
    TrainingCall call(16, 1);
    call.radius = 0.5;
    call.set_rows({{1.0}, {1.0}});
    for (int k = 0; k < 5; ++k) call.add_node(k, 0.0, {5.0 * k});
    test_host::script_uniform({0.25, 0.25});
    test_host::arm_interrupt(2);
    train::TrainingSettings block = call.args();
    block.final_radius = final_radius;
    ASSERT_EQ(settings_call::run_training(block), test_host::Outcome::interrupt);
    const double rate = 0.5 * ((1.0 - 3.8 / 5.0) * 1.0);
    EXPECT_EQ(call.weight(0, 0), toward(1.0, 0.0, rate, 1.0)) << final_radius;
    EXPECT_EQ(call.weight(1, 0), 5.0) << final_radius;
  }
}

// Smoothing over four epochs of one sample each from radius 2: the radius
// falls 2, 1.5, 1, 0.5, and a floor of 1 holds the last epoch at 1, so that
// the neighbour keeps moving by its ring's share 1 / (1 + 1) to the end.
TEST_F(OrderedTraining, TheFloorHoldsTheLastEpochsOfALongerSmoothing) {
  struct Case {
    double final_radius;
    double shares[4];  // the neighbour's adrate in each epoch
  };
  const Case cases[] = {
      {0.0, {2.0 / 3.0, 1.0 / 2.5, 1.0 / 2.0, 0.0}},
      {1.0, {2.0 / 3.0, 1.0 / 2.5, 1.0 / 2.0, 1.0 / 2.0}},
      {1.5, {2.0 / 3.0, 1.0 / 2.5, 1.0 / 2.5, 1.0 / 2.5}},
  };
  for (const Case& c : cases) {
    test_host::reset();
    TrainingCall call(8, 1);
    call.phase = 2;
    call.epochs = 4;
    call.radius = 2.0;
    call.set_rows({{1.0}});
    call.add_node(0.0, 0.0, {0.0});
    call.add_node(1.0, 0.0, {5.0});
    test_host::script_uniform({0.5, 0.5, 0.5, 0.5});
    train::TrainingSettings block = call.args();
    block.final_radius = c.final_radius;
    ASSERT_EQ(settings_call::run_training(block), test_host::Outcome::returned);
    double winner = 0.0;
    double neighbour = 5.0;
    for (int e = 0; e < 4; ++e) {
      const double rate = 0.05 - (e * 0.04) / 4.0;
      winner = toward(1.0, winner, rate, 1.0);
      if (c.shares[e] > 0.0) neighbour = toward(1.0, neighbour, rate, c.shares[e]);
    }
    EXPECT_EQ(call.weight(0, 0), winner) << c.final_radius;
    EXPECT_EQ(call.weight(1, 0), neighbour) << c.final_radius;
  }
}

// Two nodes apart on the grid; both samples draw row 0 (x 0, y 0). Node 0
// matches the data (x weight 0) and not the response (y weight 4); node 1
// misses the data by 1 and matches the response. Both blocks have the
// expected distance 2 x var{0, 4} = 16 on their rows.
supervised::Training disagreeing_nodes() {
  supervised::Training t;
  t.epochs = 1;
  t.n_rows = 2;
  t.n_cols = 1;
  t.y_cols = 1;
  t.max_nodes = 2;
  t.n_nodes = 2;
  t.phase = 2;
  t.radius = 0.0;
  t.allocate();
  t.x(0, 0) = 0.0;
  t.x(1, 0) = 4.0;
  t.y(0, 0) = 0.0;
  t.y(1, 0) = 4.0;
  t.place(0, 0.0, 0.0);
  t.place(1, 5.0, 0.0);
  t.w(0, 0) = 0.0;
  t.v(0, 0) = 4.0;
  t.w(1, 0) = 1.0;
  t.v(1, 0) = 0.0;
  return t;
}

TEST_F(OrderedTraining, TheSupervisionWeightChoosesBetweenDataAndResponse) {
  struct Case {
    double weight;
    int winner;
  };
  // Node 0 scores (1 - w) x 16 / 16, node 1 w x 1 / 16: the response wins
  // from about w = 0.94 down.
  const Case cases[] = {{1.0, 0}, {0.99, 0}, {0.9, 1}, {0.5, 1}, {0.0, 1}};
  for (const Case& c : cases) {
    test_host::reset();
    test_host::script_uniform({0.1, 0.1});
    supervised::Training t = disagreeing_nodes();
    train::TrainingSettings block = supervised::settings(t, true);
    block.supervision_weight = c.weight;
    ASSERT_EQ(settings_call::run_training(block), test_host::Outcome::returned);
    EXPECT_EQ(t.hits[c.winner], 2.0) << c.weight;
    EXPECT_EQ(t.hits[1 - c.winner], 0.0) << c.weight;
  }
}

TEST_F(OrderedTraining, AWeightedWinnerStillGathersItsDataDistanceAsError) {
  test_host::script_uniform({0.1, 0.1});
  supervised::Training t = disagreeing_nodes();
  train::TrainingSettings block = supervised::settings(t, true);
  block.supervision_weight = 0.5;
  ASSERT_EQ(settings_call::run_training(block), test_host::Outcome::returned);
  // Node 1 misses x = 0 by 1, then by its weight after the first step; the
  // error is on the supervised distance scale, a mean over its two hits.
  const double first = std::sqrt(((0.0 - 1.0) * 0.25) * ((0.0 - 1.0) * 0.25));
  const double moved = toward(0.0, 1.0, 0.05, 1.0);
  const double second = std::sqrt(((0.0 - moved) * 0.25) * ((0.0 - moved) * 0.25));
  EXPECT_EQ(t.node_error[1], (first + second) / 2.0);
}

TEST_F(OrderedTraining, AWeightedRowWithNothingObservedFindsNoWinner) {
  test_host::script_uniform({0.75});
  supervised::Training t = disagreeing_nodes();
  t.x(1, 0) = std::numeric_limits<double>::quiet_NaN();
  train::TrainingSettings block = supervised::settings(t, true);
  block.supervision_weight = 0.5;
  block.masked_missing = true;
  // The draw picks row 1, whose only data cell is missing.
  EXPECT_EQ(settings_call::run_training(block), test_host::Outcome::error);
  EXPECT_EQ(test_host::error_message(), train::no_winner_message);
  EXPECT_EQ(test_host::draws_made(), 1u);
}

// A masked row weighs its data part by the expected distance of its own
// observed columns. Row 0 observes column 0 only, whose part of the
// expected distance is 2 x var{0, 2, 0} = 8/3 (times the scale squared),
// against 400 more of column 1. Node 0 misses the row's data by 1, node 1
// its response by 0.5: on the observed columns' expected distance node 1
// wins (0.25 against 1 over the same 8/3); over the whole data's, the data
// part would shrink and node 0 would win every sample.
TEST_F(OrderedTraining, AWeightedMaskedRowWeighsItsObservedColumns) {
  supervised::Training t;
  t.epochs = 1;
  t.n_rows = 3;
  t.n_cols = 2;
  t.y_cols = 1;
  t.max_nodes = 2;
  t.n_nodes = 2;
  t.phase = 2;
  t.radius = 0.0;
  t.allocate();
  const double column0[] = {0.0, 2.0, 0.0};
  const double column1[] = {supervised::nan_value, 0.0, 20.0};
  for (int r = 0; r < 3; ++r) {
    t.x(r, 0) = column0[r];
    t.x(r, 1) = column1[r];
    t.y(r, 0) = column0[r];
  }
  t.place(0, 0.0, 0.0);
  t.place(1, 5.0, 0.0);
  t.w(0, 0) = 1.0;
  t.w(0, 1) = 0.0;
  t.v(0, 0) = 0.0;
  t.w(1, 0) = 0.0;
  t.w(1, 1) = 0.0;
  t.v(1, 0) = 0.5;
  test_host::script_uniform({0.1, 0.1, 0.1});  // row 0 each time
  train::TrainingSettings block = supervised::settings(t, true);
  block.supervision_weight = 0.5;
  block.masked_missing = true;
  ASSERT_EQ(settings_call::run_training(block), test_host::Outcome::returned);
  EXPECT_EQ(t.hits[1], 3.0);
  EXPECT_EQ(t.hits[0], 0.0);
}

// After a tie that takes over, the winner's own data distance is what the
// sample gathers. Data and response have the same expected distance; node 0
// misses the data by 1, node 1 the response by 1, so both score the same
// and node 1 takes over at the tie. It matches the data exactly, in the
// second sample too (then winning outright), so its error and the epoch's
// distance are 0.
TEST_F(OrderedTraining, AWeightedWinnerThatTakesOverAtATieGathersItsOwnDataDistance) {
  test_host::script_uniform({0.1, 0.5, 0.1});
  supervised::Training t = disagreeing_nodes();
  t.w(0, 0) = 1.0;
  t.v(0, 0) = 0.0;
  t.w(1, 0) = 0.0;
  t.v(1, 0) = 1.0;
  train::TrainingSettings block = supervised::settings(t, true);
  block.supervision_weight = 0.5;
  ASSERT_EQ(settings_call::run_training(block), test_host::Outcome::returned);
  EXPECT_EQ(test_host::draws_made(), 3u);
  EXPECT_EQ(t.hits[1], 2.0);
  EXPECT_EQ(t.node_error[1], 0.0);
  EXPECT_EQ(t.progress_at(0, 3), 0.0);
}

}  // namespace
