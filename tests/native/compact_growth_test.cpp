// The front end's options of compact growth: new nodes that fill bays
// first, and a smoothing radius with its own start; off, the step and the
// schedule are the library's own.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/grid/directions.h"
#include "core/grid/node_list.h"
#include "core/train/growth_step.h"
#include "core/train/neighbourhood.h"
#include "core/train/schedules.h"
#include "oracle/compact_growth.h"
#include "settings_call.h"
#include "test_host.h"
#include "training_fixture.h"

namespace {

namespace train = quillane::train;
using training_fixture::HostTest;
using training_fixture::Point;
using training_fixture::same_bits;
using training_fixture::TrainingCall;

class CompactGrowth : public HostTest {};

// The positions of the nodes that one growth step of `bmu` adds to a map of
// `points`, in the order they were added.
std::vector<Point> spawned(int topology, const std::vector<Point>& points, int bmu,
                           bool fill_bays) {
  TrainingCall call(24, 2);
  call.topology = topology;
  call.radius = 1.0;
  call.grow_threshold = 0.5;
  for (std::size_t k = 0; k < points.size(); ++k) {
    call.add_node(points[k].x, points[k].y, {static_cast<double>(k), 0.5 * k});
  }
  call.node_error[bmu] = 1.0;
  train::TrainingSettings block = call.args();
  block.fill_bays = fill_bays;
  train::TrainerState state = call.state(block, bmu);
  ll_node* neighbourhood = train::build_neighbourhood(state);
  EXPECT_EQ(train::grow(state, neighbourhood), train::StepStatus::ok);
  call.memory.pool.release(neighbourhood);
  std::vector<Point> out;
  for (int k = static_cast<int>(points.size()); k < state.nodes; ++k) {
    out.push_back({call.pos_x(k), call.pos_y(k)});
  }
  return out;
}

// The same positions as the written-out rule chooses them.
std::vector<Point> expected(int topology, const std::vector<Point>& points, int bmu,
                            bool fill_bays) {
  const int n = static_cast<int>(points.size());
  std::vector<double> node_pos(2 * static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    node_pos[k] = points[k].x;
    node_pos[k + n] = points[k].y;
  }
  const int offsets = quillane::grid::set_topology(quillane::grid::topology_from_code(topology));
  const std::vector<bool> chosen =
      oracle::spawn_directions(node_pos.data(), n, n, bmu, offsets, fill_bays);
  std::vector<Point> out;
  for (int d = 0; d < offsets; ++d) {
    if (chosen[d]) out.push_back({ax[d] + points[bmu].x, ay[d] + points[bmu].y});
  }
  return out;
}

TEST_F(CompactGrowth, NewNodesGoToBaysFirstAndEverywhereWithoutThem) {
  struct Case {
    const char* what;
    int topology;  // 1 hexagonal, 0 rectangular
    std::vector<Point> points;
    int bmu;
    std::size_t with_bays;  // nodes added with fill_bays
    std::size_t without;    // nodes added without
  };
  const Case cases[] = {
      // The middle of a hexagonal row: the four positions above and below
      // it touch an end node too.
      {"hexagonal chain, middle", 1, {{0, 0}, {1, 0}, {2, 0}}, 1, 4, 4},
      {"hexagonal chain, end", 1, {{0, 0}, {1, 0}, {2, 0}}, 2, 2, 5},
      // A rectangular corner: only the position inside the bend is a bay.
      {"rectangular bend", 0, {{0, 0}, {1, 0}, {1, 1}}, 0, 1, 3},
      {"rectangular chain, end", 0, {{0, 0}, {1, 0}, {2, 0}}, 2, 3, 3},
      {"a lone node", 0, {{0, 0}}, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool fill : {false, true}) {
      const std::vector<Point> got = spawned(c.topology, c.points, c.bmu, fill);
      const std::vector<Point> want = expected(c.topology, c.points, c.bmu, fill);
      EXPECT_EQ(got.size(), fill ? c.with_bays : c.without);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].x, want[k].x);
        EXPECT_EQ(got[k].y, want[k].y);
      }
    }
  }
}

TEST_F(CompactGrowth, TheSmoothingRadiusFallsFromItsOwnStartAboveTheFloor) {
  struct Case {
    int epochs, epoch;
    double radius, start, floor;
  };
  const Case cases[] = {{40, 21, 2.0, 0.0, 0.0}, {40, 21, 2.0, 0.0, 1.0}, {40, 21, 2.0, 4.0, 1.0},
                        {40, 39, 2.0, 6.0, 1.0}, {7, 3, 2.5, 3.5, 0.0},  {40, 0, 2.0, 2.0, 0.0}};
  for (const Case& c : cases) {
    const double got = train::smoothing_phase_radius(c.epochs, c.epoch, c.radius, c.start, c.floor);
    EXPECT_EQ(got, oracle::compact_smoothing_radius(c.epochs, c.epoch, c.radius, c.start, c.floor));
  }
  // Without a start or floor it is the library's schedule, to the bit.
  EXPECT_EQ(train::smoothing_phase_radius(40, 25, 2.0, 0.0, 0.0),
            train::smoothing_radius(40, 25, 2.0));
}

// A small run, in two phases, under the given options.
TrainingCall trained(bool fill_bays, double smoothing_start) {
  TrainingCall call(64, 2);
  call.topology = 1;
  call.epochs = 6;
  call.radius = 2.0;
  call.grow_threshold = 0.3;
  std::vector<std::vector<double>> rows;
  for (int r = 0; r < 30; ++r) rows.push_back({0.1 * r, (r % 5) * 0.3});
  call.set_rows(rows);
  call.add_node(0, 0, {0.0, 0.0});
  call.add_node(1, 0, {1.0, 0.0});
  call.add_node(0.5, 0.75, {0.0, 1.0});
  call.add_node(1.5, 0.75, {1.0, 1.0});
  std::vector<double> draws;
  for (int k = 0; k < 4000; ++k) draws.push_back(k * 0.618034 - static_cast<int>(k * 0.618034));
  test_host::reset();
  test_host::script_uniform(draws);
  train::TrainingSettings block = call.args();
  block.fill_bays = fill_bays;
  block.smoothing_start = smoothing_start;
  EXPECT_EQ(settings_call::run_training(block), test_host::Outcome::returned);
  return call;
}

TEST_F(CompactGrowth, OffOrAtTheGrowingRadiusARunIsTheLibrarysToTheBit) {
  const TrainingCall plain = trained(false, 0.0);
  const TrainingCall at_radius = trained(false, 2.0);
  EXPECT_EQ(plain.n_nodes, at_radius.n_nodes);
  EXPECT_TRUE(same_bits(plain.weights, at_radius.weights));
  EXPECT_TRUE(same_bits(plain.node_pos, at_radius.node_pos));
  // Each option changes the run.
  const TrainingCall later = trained(false, 4.0);
  const TrainingCall bays = trained(true, 0.0);
  EXPECT_FALSE(same_bits(plain.weights, later.weights));
  EXPECT_FALSE(same_bits(plain.node_pos, bays.node_pos) && plain.n_nodes == bays.n_nodes);
}

// One growing epoch without growth over a grid of `points` whose nodes
// flagged in `won` each win one sample (a row equal to their weights), under
// `pruning`; the grid positions left, x then y per node in slot order.
std::vector<double> pruned_grid(int topology, const std::vector<Point>& points,
                                const std::vector<bool>& won, train::Pruning pruning) {
  const int n = static_cast<int>(points.size());
  TrainingCall call(n + 8, 1);
  call.topology = topology;
  call.epochs = 1;
  call.radius = 0.5;
  std::vector<std::vector<double>> rows;
  for (int k = 0; k < n; ++k) {
    call.add_node(points[k].x, points[k].y, {10.0 * k});
    if (won[k]) rows.push_back({10.0 * k});
  }
  call.set_rows(rows);
  std::vector<double> draws;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    draws.push_back((static_cast<double>(r) + 0.5) / static_cast<double>(rows.size()));
  }
  test_host::reset();
  test_host::script_uniform(draws);
  train::TrainingSettings block = call.args();
  block.pruning = pruning;
  EXPECT_EQ(settings_call::run_training(block), test_host::Outcome::returned);
  std::vector<double> out;
  for (int k = 0; k < call.n_nodes; ++k) {
    out.push_back(call.pos_x(k));
    out.push_back(call.pos_y(k));
  }
  return out;
}

TEST_F(CompactGrowth, BorderPruningKeepsTheInteriorAndTrimsTheFringe) {
  // A 3 x 3 block with a tail, and a hexagonal patch: a few nodes win.
  const std::vector<Point> block = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1},
                                    {2, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 1}, {4, 1}};
  const std::vector<Point> patch = {{0, 0},     {1, 0},     {2, 0},      {0.5, 0.75}, {1.5, 0.75},
                                    {2.5, 0.75}, {1, 1.5},  {0.5, -0.75}, {1.5, -0.75}, {3, 0}};
  struct Case {
    const char* what;
    int topology;
    std::vector<Point> points;
    std::vector<bool> won;
    std::size_t border_nodes;     // left by border pruning
    std::size_t connected_nodes;  // left by connected pruning
  };
  const Case cases[] = {
      // An unwon node inside the won ones stays; connected pruning takes it.
      {"rectangular block, all but the centre won", 0, block,
       {true, true, true, true, false, true, true, true, true, true, true}, 11, 10},
      {"hexagonal patch, all but the centre won", 1, patch,
       {true, true, true, true, false, true, true, true, true, true}, 10, 9},
      // Unwon nodes at the fringe go, pass after pass, as each comes to
      // have at most half of its positions taken.
      {"rectangular block, corner and tail won", 0, block,
       {true, false, false, false, false, false, false, false, true, false, true}, 7, 8},
      {"rectangular block, centre won", 0, block,
       {false, false, false, false, true, false, false, false, false, false, false}, 1, 1},
      {"hexagonal patch, two won", 1, patch,
       {true, false, false, false, false, false, true, false, false, true}, 7, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> start;
    for (const Point& p : c.points) {
      start.push_back(p.x);
      start.push_back(p.y);
    }
    const int offsets = quillane::grid::set_topology(quillane::grid::topology_from_code(c.topology));
    const std::vector<double> want = oracle::border_pruned(start, c.won, offsets);
    const std::vector<double> got = pruned_grid(c.topology, c.points, c.won, train::Pruning::border);
    EXPECT_TRUE(same_bits(got, want));
    EXPECT_EQ(got.size(), 2 * c.border_nodes);
    const std::vector<double> connected =
        pruned_grid(c.topology, c.points, c.won, train::Pruning::connected);
    EXPECT_EQ(connected.size(), 2 * c.connected_nodes);
  }
}

}  // namespace
