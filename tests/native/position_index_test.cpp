// The position index against a plain list of who stands where, through long
// random sequences of filing, unfiling and pruning moves: positions from a
// small set so that nodes share them and the hash table's probe runs
// collide, grow and shrink, with +0.0 and -0.0 as one position and NaN as
// none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/grid/position_index.h"
#include "core/host_services.h"
#include "test_host.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Who stands at (x, y) by the straightforward rule: exact equality of both
// coordinates, over the filed slots.
std::vector<int> nodes_at(const std::vector<double>& pos, const std::vector<bool>& filed,
                          int max_nodes, double x, double y) {
  std::vector<int> found;
  for (int j = 0; j < max_nodes; ++j) {
    if (filed[j] && pos[j] == x && pos[j + max_nodes] == y) found.push_back(j);
  }
  return found;
}

std::vector<int> indexed_at(const quillane::grid::PositionIndex& index, int max_nodes, double x,
                            double y) {
  std::vector<int> found(static_cast<std::size_t>(max_nodes));
  found.resize(static_cast<std::size_t>(index.nodes_at(x, y, found.data(), max_nodes)));
  std::sort(found.begin(), found.end());
  return found;
}

TEST(PositionIndex, AgreesWithExactComparisonThroughFilingAndMoves) {
  const std::vector<double> coordinates = {0.0, -0.0, 0.5, -0.5, 1.0, 0.75, 1e300, -1e-300, nan};
  std::mt19937_64 rng(5);
  auto any_coordinate = [&] { return coordinates[rng() % coordinates.size()]; };
  for (int round = 0; round < 20; ++round) {
    const int max_nodes = 50 + round * 20;
    std::vector<double> pos(2 * max_nodes);
    for (double& p : pos) p = any_coordinate();
    std::vector<bool> filed(max_nodes, false);
    int nodes = max_nodes / 2;
    for (int j = 0; j < nodes; ++j) filed[j] = !std::isnan(pos[j]) && !std::isnan(pos[j + max_nodes]);

    test_host::reset();
    quillane::grid::PositionIndex index;
    index.build(pos.data(), nodes, max_nodes);
    for (int step = 0; step < 3000; ++step) {
      const int what = static_cast<int>(rng() % 3);
      if (what == 0 && nodes < max_nodes) {  // a new node in the first free slot
        pos[nodes] = any_coordinate();
        pos[nodes + max_nodes] = any_coordinate();
        index.file(nodes);
        filed[nodes] = !std::isnan(pos[nodes]) && !std::isnan(pos[nodes + max_nodes]);
        nodes += 1;
      } else if (what == 1 && nodes > 0) {  // pruning: the last node moves into a hole
        const int hole = static_cast<int>(rng() % nodes);
        const int last = nodes - 1;
        pos[hole] = pos[last];
        pos[hole + max_nodes] = pos[last + max_nodes];
        if (hole != last) {
          pos[last] = nan;
          pos[last + max_nodes] = nan;
        } else {
          pos[hole] = nan;
        }
        index.node_moved(last, hole);
        filed[hole] = !std::isnan(pos[hole]) && !std::isnan(pos[hole + max_nodes]);
        if (hole != last) filed[last] = false;
        nodes -= 1;
      } else if (nodes > 0) {  // a node leaves and comes back elsewhere
        const int j = static_cast<int>(rng() % nodes);
        index.unfile(j);
        pos[j] = any_coordinate();
        pos[j + max_nodes] = any_coordinate();
        index.file(j);
        filed[j] = !std::isnan(pos[j]) && !std::isnan(pos[j + max_nodes]);
      }
      const double x = any_coordinate(), y = any_coordinate();
      ASSERT_EQ(indexed_at(index, max_nodes, x, y), nodes_at(pos, filed, max_nodes, x, y))
          << "round " << round << " step " << step << " at (" << x << ", " << y << ")";
    }
    // The index lives in transient memory, never on the heap.
    EXPECT_EQ(test_host::heap_allocations(), 0);
    EXPECT_GT(test_host::transient_bytes(), 0u);
  }
  test_host::reset();
}

TEST(PositionIndex, VersionMovesOnEveryChange) {
  test_host::reset();
  const int max_nodes = 4;
  std::vector<double> pos = {0.0, 1.0, nan, nan, 0.0, 0.0, nan, nan};
  quillane::grid::PositionIndex index;
  index.build(pos.data(), 2, max_nodes);
  const auto start = index.version();
  EXPECT_EQ(index.first_at(-0.0, 0.0), 0);  // -0.0 finds the node filed at +0.0
  EXPECT_EQ(index.first_at(nan, 0.0), -1);
  EXPECT_EQ(index.version(), start);        // looking changes nothing
  pos[2] = 1.0;
  pos[2 + max_nodes] = 0.0;
  index.file(2);                            // a second node at (1, 0)
  EXPECT_GT(index.version(), start);
  const auto filed = index.version();
  index.unfile(1);
  EXPECT_GT(index.version(), filed);
  EXPECT_EQ(index.first_at(1.0, 0.0), 2);
  test_host::reset();
}

// Filing a node that is filed already breaks the rule the index relies on
// and loops its chain back onto itself. Walking such a chain must end in the
// internal error, not hang: when nodes are listed, and when a node is
// unfiled past the loop.
TEST(PositionIndex, ABrokenChainIsAnInternalErrorNotAHang) {
  using quillane::grid::PositionIndex;
  const int max_nodes = 4;
  struct Case {
    const char* what;
    void (*breakage)(PositionIndex&);
  };
  const Case cases[] = {
      {"listing a chain that loops",
       [](PositionIndex& index) {
         index.file(0);
         int out[max_nodes];
         index.nodes_at(0.0, 0.0, out, max_nodes);
       }},
      {"unfiling the node behind a loop",
       [](PositionIndex& index) {
         index.file(1);  // the chain at (0, 0) is now 1 -> 1 -> ..., and 0 is lost behind it
         index.unfile(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_host::reset();
    std::vector<double> pos = {0.0, 0.0, nan, nan, 0.0, 0.0, nan, nan};
    PositionIndex index;
    index.build(pos.data(), 2, max_nodes);  // node 1, then node 0, at (0, 0)
    int out[max_nodes];
    ASSERT_EQ(index.nodes_at(0.0, 0.0, out, max_nodes), 2);
    // The index lives inside a trainer's span of draws, and its error
    // closes that span.
    const test_host::Outcome outcome = test_host::run([&] {
      quillane::host::begin_random();
      c.breakage(index);
    });
    EXPECT_EQ(test_host::random_ends(), 1);
    EXPECT_EQ(outcome, test_host::Outcome::error);
    EXPECT_EQ(test_host::error_message(), quillane::grid::broken_index_message);
  }
  test_host::reset();
}

}  // namespace
