// The grid as a graph: every node's neighbour in each direction, on both
// topologies, with shared and NaN positions; and the steps along the grid,
// checked against a plain reference (Bellman-style relaxation over every
// pair of nodes, which knows nothing of queues or groups of sources) on
// patches of both grids with random holes, from every node and from some.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/grid/directions.h"
#include "core/grid/grid_graph.h"
#include "test_host.h"
#include "training_fixture.h"

namespace {

using quillane::grid::Topology;
using training_fixture::HostTest;
using training_fixture::nan;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int none = quillane::grid::no_neighbour;

struct Grid {
  std::vector<double> pos;  // x column, then y column
  int n;
};

Grid grid_of(const std::vector<double>& xs, const std::vector<double>& ys) {
  Grid g{xs, static_cast<int>(xs.size())};
  g.pos.insert(g.pos.end(), ys.begin(), ys.end());
  return g;
}

int directions(Topology topology) { return quillane::grid::directions_of(topology).count; }

std::vector<int> table_of(const Grid& g, Topology topology) {
  std::vector<int> table(static_cast<std::size_t>(g.n) * directions(topology), -2);
  const auto outcome = test_host::run(
      [&] { quillane::grid::neighbour_table(g.pos.data(), g.n, topology, table.data()); });
  EXPECT_EQ(outcome, test_host::Outcome::returned);
  return table;
}

std::vector<double> steps_of(const Grid& g, Topology topology, const std::vector<int>& from) {
  const std::vector<int> table = table_of(g, topology);
  std::vector<double> steps(from.size() * static_cast<std::size_t>(g.n), -1.0);
  const auto outcome = test_host::run([&] {
    quillane::grid::grid_steps(table.data(), g.n, directions(topology), from.data(),
                               static_cast<int>(from.size()), steps.data());
  });
  EXPECT_EQ(outcome, test_host::Outcome::returned);
  return steps;
}

// Steps by relaxation: a node is one step further than any node it is
// adjacent to (by the directions' own rule), repeated until nothing changes.
std::vector<double> reference_steps(const Grid& g, Topology topology, const std::vector<int>& from) {
  const auto table = quillane::grid::directions_of(topology);
  const std::size_t n_from = from.size();
  std::vector<double> steps(n_from * g.n, inf);
  for (std::size_t f = 0; f < n_from; ++f) {
    std::vector<double> d(g.n, inf);
    d[from[f]] = 0.0;
    for (bool changed = true; changed;) {
      changed = false;
      for (int i = 0; i < g.n; ++i) {
        for (int j = 0; j < g.n; ++j) {
          if (d[i] + 1.0 < d[j] && quillane::grid::adjacent(table, g.pos[i], g.pos[i + g.n],
                                                             g.pos[j], g.pos[j + g.n])) {
            d[j] = d[i] + 1.0;
            changed = true;
          }
        }
      }
    }
    for (int j = 0; j < g.n; ++j) steps[f + j * n_from] = d[j];
  }
  return steps;
}

// A rows x columns patch of the grid with every place kept at random with
// probability `keep`, so that holes cut it into islands.
Grid holed_patch(Topology topology, int rows, int columns, double keep, std::uint64_t seed) {
  std::vector<double> xs, ys;
  std::uint64_t x = seed;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      if (static_cast<double>(x >> 11) * 0x1.0p-53 >= keep) continue;
      if (topology == Topology::hexagonal) {
        xs.push_back(c + 0.5 * (r % 2));
        ys.push_back(0.75 * r);
      } else {
        xs.push_back(c);
        ys.push_back(r);
      }
    }
  }
  return grid_of(xs, ys);
}

class GridGraph : public HostTest {};

TEST_F(GridGraph, NeighbourTablesFollowTheDirections) {
  // A hexagonal node with a neighbour in every direction, two nodes sharing
  // a place (the lower number stands there) and a NaN coordinate (nowhere).
  const Grid hex = grid_of({0, 1, -1, 0.5, -0.5, 0.5, -0.5, 1, nan},
                           {0, 0, 0, 0.75, 0.75, -0.75, -0.75, 0, 0});
  const std::vector<int> hex_table = table_of(hex, Topology::hexagonal);
  const int n = hex.n;
  for (int d = 0; d < 6; ++d) EXPECT_EQ(hex_table[0 + d * n], d + 1) << "direction " << d;
  // Node 7 stands where node 1 does: both see node 0 in direction 1; only
  // node 1 is seen from node 0.
  EXPECT_EQ(hex_table[7 + 1 * n], 0);
  EXPECT_EQ(hex_table[1 + 1 * n], 0);
  for (int d = 0; d < 6; ++d) EXPECT_EQ(hex_table[8 + d * n], none);

  const Grid square = grid_of({0, 0, 0, 1, -1}, {0, 1, -1, 0, 0});
  const std::vector<int> square_table = table_of(square, Topology::rectangular);
  ASSERT_EQ(square_table.size(), 4u * square.n);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(square_table[0 + d * square.n], d + 1);
  // The corners see the centre only, in the opposite direction.
  EXPECT_EQ(square_table[1 + 1 * square.n], 0);
  EXPECT_EQ(square_table[1 + 0 * square.n], none);
  EXPECT_EQ(square_table[3 + 2 * square.n], none);
}

TEST_F(GridGraph, StepsAreTheShortestPathsThroughTheNodes) {
  struct Case {
    const char* name;
    Topology topology;
    Grid grid;
  };
  const Case cases[] = {
      {"hexagonal, holed", Topology::hexagonal, holed_patch(Topology::hexagonal, 9, 11, 0.6, 3)},
      {"rectangular, holed", Topology::rectangular,
       holed_patch(Topology::rectangular, 10, 9, 0.6, 5)},
      {"hexagonal, filled", Topology::hexagonal, holed_patch(Topology::hexagonal, 6, 7, 2.0, 1)},
      {"one node", Topology::rectangular, grid_of({3}, {4})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> every(c.grid.n);
    for (int j = 0; j < c.grid.n; ++j) every[j] = j;
    const std::vector<double> steps = steps_of(c.grid, c.topology, every);
    EXPECT_EQ(steps, reference_steps(c.grid, c.topology, every));
    // Rows for some nodes only, repeated and out of order: more than a group
    // of sources, and a group left part-full.
    std::vector<int> some;
    for (int k = 0; k < 11; ++k) some.push_back((k * 7) % c.grid.n);
    EXPECT_EQ(steps_of(c.grid, c.topology, some), reference_steps(c.grid, c.topology, some));
  }
  // The holed patches do fall apart: some pairs have no path.
  const Grid holed = holed_patch(Topology::rectangular, 10, 9, 0.6, 5);
  std::vector<int> every(holed.n);
  for (int j = 0; j < holed.n; ++j) every[j] = j;
  const std::vector<double> steps = steps_of(holed, Topology::rectangular, every);
  int unjoined = 0;
  for (double s : steps) unjoined += std::isinf(s) ? 1 : 0;
  EXPECT_GT(unjoined, 0);
}

TEST_F(GridGraph, AnInterruptStopsALargeMatrix) {
  const Grid g = holed_patch(Topology::hexagonal, 20, 20, 2.0, 1);
  const std::vector<int> table = table_of(g, Topology::hexagonal);
  std::vector<int> every(g.n);
  for (int j = 0; j < g.n; ++j) every[j] = j;
  std::vector<double> steps(every.size() * g.n);
  test_host::arm_interrupt(3);
  const auto outcome = test_host::run([&] {
    quillane::grid::grid_steps(table.data(), g.n, 6, every.data(), g.n, steps.data());
  });
  EXPECT_EQ(outcome, test_host::Outcome::interrupt);
  EXPECT_EQ(test_host::polls(), 3);
}

}  // namespace
