// Neighbourhoods counted by paths: each node of the listed neighbourhood
// once, with its number of entries there, and training with them gives the
// bits of training with the list, kept or counted afresh.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/grid/directions.h"
#include "core/train/neighbourhood.h"
#include "core/train/schedules.h"
#include "core/train/trainer_state.h"
#include "settings_case.h"
#include "test_host.h"

namespace {

using settings_case::Case;
using settings_case::make_case;
using settings_case::Options;
using settings_case::Result;
using settings_case::Trainer;

// Per node: its entries in the listed neighbourhood and their adrate.
struct Listed {
  std::uint64_t entries = 0;
  double adrate = 0.0;
};

// For every best-matching node of random maps and ring counts 0 to 8, the
// counted neighbourhood names each node of the list once, in ring order, with
// as many paths as the list has entries for it and the adrate of its ring.
TEST(CountedPaths, NameEachListedNodeOnceWithItsEntryCount) {
  int repeated = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    Case c = make_case(seed, 1);
    SCOPED_TRACE(c.description);
    test_host::reset();
    const test_host::Outcome outcome = test_host::run([&] {
      quillane::train::TrainingSettings s{};
      s.node_pos = c.node_pos.data();
      s.max_nodes = c.max_nodes;
      quillane::train::TrainerState state{};
      state.settings = &s;
      state.n_offsets = quillane::grid::set_topology(
          c.hexagonal ? quillane::grid::Topology::hexagonal : quillane::grid::Topology::rectangular);
      state.nodes = c.n_nodes;
      quillane::train::WorkingMemory memory;
      quillane::train::prepare_working_memory(memory, s, state.nodes, state.n_offsets);
      state.memory = &memory;
      for (int rings = 0; rings <= 8; ++rings) {
        state.cur_radius = rings + 0.5;
        for (state.bmu = 0; state.bmu < state.nodes; ++state.bmu) {
          ll_node* list = quillane::train::build_neighbourhood(state);
          std::map<int, Listed> listed;
          for (const ll_node* e = list; e != nullptr; e = e->next) {
            Listed& l = listed[e->node_id];
            if (l.entries > 0) {
              EXPECT_EQ(l.adrate, e->adrate) << "one adrate per node";
            }
            l.entries += 1;
            l.adrate = e->adrate;
          }
          memory.pool.release(list);
          const quillane::train::CountedNeighbourhood counted =
              memory.counted.neighbourhood(state.bmu, rings, state.nodes);
          ASSERT_EQ(static_cast<std::size_t>(counted.count), listed.size())
              << "bmu " << state.bmu << " rings " << rings;
          ASSERT_EQ(counted.entries[0].node, state.bmu);
          for (int k = 0; k < counted.count; ++k) {
            const quillane::train::PathCount& p = counted.entries[k];
            if (k > 0) {
              EXPECT_LE(counted.entries[k - 1].ring, p.ring);
            }
            const double adrate =
                p.ring == 0 ? 1.0
                            : static_cast<double>(rings - p.ring + 1) / (state.cur_radius + 1.0);
            EXPECT_EQ(listed[p.node].entries, p.paths) << "node " << p.node;
            EXPECT_EQ(listed[p.node].adrate, adrate) << "node " << p.node;
            repeated += p.paths > 1;
          }
          if (::testing::Test::HasFailure()) return;
        }
      }
    });
    ASSERT_EQ(outcome, test_host::Outcome::returned) << test_host::error_message();
  }
  EXPECT_GT(repeated, 10000);
}

// The budgets: none (every neighbourhood counted afresh), two chunks,
// which keeps some neighbourhoods and counts the rest afresh, and the
// default.
const std::size_t budgets[] = {0, 2 * 4096 * sizeof(quillane::train::PathCount),
                               Options{}.cache_bytes};

// Counted against listed training, and the listed against the oracle's
// unless its whole-list scans would take too long.
void expect_counted_as_listed(const Case& c, bool with_oracle, int* moved) {
  SCOPED_TRACE(c.description);
  const Result listed = settings_case::run(c, Trainer::library, Options{});
  if (with_oracle) {
    SCOPED_TRACE("listed against the oracle");
    const Result oracle = settings_case::run(c, Trainer::oracle, Options{});
    settings_case::expect_same_run(listed, oracle);
    EXPECT_EQ(listed.polls, oracle.polls);
  }
  std::size_t uncached_bytes = 0;
  for (std::size_t budget : budgets) {
    SCOPED_TRACE("counted, cache budget " + std::to_string(budget));
    Options counted;
    counted.counted_paths = true;
    counted.cache_bytes = budget;
    const Result r = settings_case::run(c, Trainer::library, counted);
    settings_case::expect_same_run(r, listed);
    EXPECT_EQ(r.polls, listed.polls);
    // The kept neighbourhoods stay within the budget.
    if (budget == 0) uncached_bytes = r.transient_bytes;
    EXPECT_LE(r.transient_bytes, uncached_bytes + budget + 1024);
  }
  *moved += !settings_case::same_bits(listed.weights, c.weights);
}

// Random maps of both topologies, unsupervised and supervised, smoothing
// from the start or after growing epochs, radius 1 to 7.
TEST(CountedPaths, TrainingGivesTheBitsOfTheListedNeighbourhood) {
  for (int radius = 1; radius <= 7; ++radius) {
    SCOPED_TRACE("radius " + std::to_string(radius));
    int moved = 0;
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
      expect_counted_as_listed(make_case(1000 * radius + seed, radius), true, &moved);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(moved, 30);
  }
}

// Large radii on filled maps with the best-matching node inside: path counts
// in the thousands, and nodes moved so often that their weights stop
// changing (which the counted update notices and skips).
TEST(CountedPaths, LargeRadiiGiveTheBitsOfTheListedNeighbourhood) {
  int moved = 0;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    for (int radius : {10, 13}) {
      Case c = make_case(seed, 1);
      settings_case::Rng rng(seed);
      c.phase = 2;
      c.radius = radius;
      c.epochs = 2;
      c.n_rows = 80;
      c.data.resize(static_cast<std::size_t>(c.n_rows) * c.n_cols);
      for (double& v : c.data) v = settings_case::coarse_value(rng);
      c.y_data.resize(static_cast<std::size_t>(c.n_rows) * c.y_cols);
      for (double& v : c.y_data) v = settings_case::coarse_value(rng);
      c.grow_threshold = 1e300;
      c.interrupt_at = 0;
      c.n_nodes = c.max_nodes = 15 * 15;
      c.weights.assign(static_cast<std::size_t>(c.max_nodes) * c.n_cols, 0.0);
      c.y_weights.assign(static_cast<std::size_t>(c.max_nodes) * c.y_cols, 0.0);
      for (double& w : c.weights) w = settings_case::coarse_value(rng);
      for (double& w : c.y_weights) w = settings_case::coarse_value(rng);
      c.node_error.assign(c.max_nodes, 0.0);
      c.hits.assign(c.max_nodes, 0.0);
      c.node_pos.assign(2 * static_cast<std::size_t>(c.max_nodes), 0.0);
      for (int j = 0; j < c.n_nodes; ++j) {
        const int row = j / 15, col = j % 15;
        c.node_pos[j] = c.hexagonal ? col + 0.5 * (row & 1) : col;
        c.node_pos[j + c.max_nodes] = c.hexagonal ? 0.75 * row : row;
      }
      c.draws.resize(static_cast<std::size_t>(c.epochs) * c.n_rows * (1 + c.max_nodes) + 1);
      for (double& u : c.draws) u = settings_case::uniform01(rng);
      c.description += " on a filled 15 x 15 map, radius " + std::to_string(radius);
      expect_counted_as_listed(c, false, &moved);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(moved, 5);
}

// Counted neighbourhoods take their memory when the smoothing epochs first
// need it, mid-run: a refusal there leaves the call through the host's error,
// with the generator's state stored, like a refusal anywhere else.
TEST(CountedPaths, ARefusedAllocationLeavesThroughTheHostError) {
  Case c = make_case(7, 3);
  c.phase = 2;
  c.interrupt_at = 0;
  SCOPED_TRACE(c.description);
  Options counted;
  counted.counted_paths = true;
  counted.cache_bytes = 4096 * sizeof(quillane::train::PathCount);
  const Result whole = settings_case::run(c, Trainer::library, counted);
  ASSERT_EQ(whole.outcome, test_host::Outcome::returned);
  long allowed = 0;
  for (;; ++allowed) {
    c.allocations_allowed = allowed;
    const Result r = settings_case::run(c, Trainer::library, counted);
    if (r.outcome == test_host::Outcome::returned) {
      settings_case::expect_same_run(r, whole);
      break;
    }
    ASSERT_EQ(r.outcome, test_host::Outcome::error) << allowed;
    ASSERT_EQ(r.error, test_host::transient_refused);
    ASSERT_LT(allowed, 1000);
  }
  // Beyond the listed run's: the row, the counting arrays and a chunk.
  Case listed_case = c;
  for (long fewer = 0;; ++fewer) {
    listed_case.allocations_allowed = fewer;
    if (settings_case::run(listed_case, Trainer::library, Options{}).outcome ==
        test_host::Outcome::returned) {
      EXPECT_GE(allowed, fewer + 9);
      break;
    }
  }
}

}  // namespace
