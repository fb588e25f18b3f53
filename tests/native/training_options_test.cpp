// The options of the front end's training call: the growth cap, rows with
// missing cells and the report modes. Randomised runs with the options on
// must agree bit for bit with the straightforward oracle; complete rows must
// train exactly as without the options; the fixed cases show each rule.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/host_services.h"
#include "core/map/map_quality.h"
#include "core/map/mapping.h"
#include "core/map/nearest_node.h"
#include "core/train/growth_step.h"
#include "core/train/neighbourhood.h"
#include "core/train/schedules.h"
#include "core/train/training_run.h"
#include "oracle/oracle.h"
#include "test_host.h"
#include "training_fixture.h"

namespace {

namespace train = quillane::train;
namespace map = quillane::map;
using training_fixture::HostTest;
using training_fixture::TrainingCall;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Rng = std::mt19937_64;

double uniform01(Rng& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
int pick(Rng& rng, int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); }
bool chance(Rng& rng, double p) { return uniform01(rng) < p; }

// Mostly round values, so that rows repeat and distances tie exactly.
double coarse_value(Rng& rng) {
  static const double values[] = {0.0, 0.5, 1.0, -1.0, 2.0, 0.25};
  if (chance(rng, 0.6)) return values[rng() % 6];
  return std::round((uniform01(rng) * 4.0 - 2.0) * 64.0) / 64.0;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

std::vector<double> uniform_script(Rng& rng, std::size_t count) {
  std::vector<double> draws(count);
  for (double& u : draws) u = uniform01(rng);
  return draws;
}

// One training call through the settings block: its inputs, and after
// run() everything it leaves behind.
struct OptionRun {
  int epochs = 4, n_rows = 0, n_cols = 1, n_nodes = 0, max_nodes = 0, y_cols = 0;
  int topology = 1;
  double learn_rate = 0.5, rate_decay = 0.9, distrib_factor = 0.5, grow_threshold = 0.5;
  double radius = 1.0;
  bool supervised = false;
  train::EpochReport report = train::EpochReport::silent;
  int growth_cap = train::no_growth_cap;
  bool masked_missing = false;
  map::DistanceKernel kernel = map::DistanceKernel::portable;
  std::vector<double> data, y_data, weights, y_weights, node_pos, node_error, hits, progress;
  std::vector<double> draws;

  test_host::Outcome outcome = test_host::Outcome::returned;
  std::string error, console;
  std::vector<quillane::host::EpochProgress> reports;
  std::size_t draws_made = 0;

  train::TrainingSettings settings() {
    progress.assign(static_cast<std::size_t>(std::max(epochs, 1)) * 5, -1.0);
    const train::ResponseBlock response{supervised ? y_data.data() : nullptr, y_cols,
                                        supervised ? y_weights.data() : nullptr};
    train::TrainingSettings s = train::training_settings(
        data.data(), weights.data(), node_error.data(), epochs, n_rows, &n_nodes, learn_rate,
        hits.data(), &rate_decay, distrib_factor, n_cols, &grow_threshold, node_pos.data(), radius,
        max_nodes, progress.data(), std::max(epochs, 1),
        quillane::grid::topology_from_code(topology), train::growing_phase, response,
        supervised ? train::supervised_distance_scale : 1.0);
    s.report = report;
    s.growth_cap = growth_cap;
    s.masked_missing = masked_missing;
    s.kernel = kernel;
    return s;
  }

  // Runs the library's trainer (or the oracle's) as the host runs a call.
  void run(bool library) {
    const train::TrainingSettings s = settings();
    test_host::reset();
    test_host::script_uniform(draws);
    outcome = test_host::run([&] {
      quillane::host::begin_random();
      if (library) {
        train::run_training(s);
      } else {
        oracle::run_training(s);
      }
      quillane::host::end_random();
    });
    error = test_host::error_message();
    console = test_host::console();
    reports = test_host::progress_reports();
    draws_made = test_host::draws_made();
    test_host::reset();
  }
};

// A run on a small lattice patch with coarse data; `missing` is the share of
// data cells set to NaN (whole rows now and then), and a growth cap with a
// capacity six beyond it when `capped`.
OptionRun make_option_run(std::uint64_t seed, double missing, bool capped) {
  Rng rng(seed);
  OptionRun r;
  r.topology = chance(rng, 0.5) ? 1 : 2;
  r.supervised = chance(rng, 0.3);
  r.y_cols = r.supervised ? pick(rng, 1, 3) : 0;
  r.n_cols = pick(rng, 1, 9);
  r.n_rows = pick(rng, 2, 40);
  r.epochs = pick(rng, 1, 10);
  r.radius = std::vector<double>{0.5, 1.0, 1.0, 2.0, 3.0}[rng() % 5];
  r.learn_rate = 0.1 + uniform01(rng) * 0.8;
  r.rate_decay = 0.5 + uniform01(rng) * 0.5;
  r.distrib_factor = uniform01(rng);
  r.grow_threshold = uniform01(rng) * (chance(rng, 0.5) ? 0.3 : 2.0);
  const int start_nodes = pick(rng, 1, 6);
  r.n_nodes = start_nodes;
  if (capped) {
    r.growth_cap = pick(rng, start_nodes, start_nodes + 20);
    r.max_nodes = r.growth_cap + 6;
    if (chance(rng, 0.5)) r.grow_threshold = 0.0;  // every sample tries to grow
  } else {
    r.max_nodes = pick(rng, 60, 200);
  }
  r.masked_missing = missing > 0.0 || chance(rng, 0.5);

  r.data.assign(static_cast<std::size_t>(r.n_rows) * r.n_cols, 0.0);
  for (double& v : r.data) v = chance(rng, missing) ? nan : coarse_value(rng);
  // Now and then a row with a single observed cell.
  if (missing > 0.0 && chance(rng, 0.5)) {
    const int row = pick(rng, 0, r.n_rows - 1);
    const int kept = pick(rng, 0, r.n_cols - 1);
    for (int c = 0; c < r.n_cols; ++c) {
      r.data[row + c * r.n_rows] = c == kept ? coarse_value(rng) : nan;
    }
  }
  r.y_data.assign(static_cast<std::size_t>(r.n_rows) * r.y_cols, 0.0);
  for (double& v : r.y_data) v = coarse_value(rng);

  r.weights.assign(static_cast<std::size_t>(r.max_nodes) * r.n_cols, nan);
  r.y_weights.assign(static_cast<std::size_t>(r.max_nodes) * r.y_cols, nan);
  r.node_pos.assign(static_cast<std::size_t>(r.max_nodes) * 2, nan);
  r.node_error.assign(r.max_nodes, 0.0);
  r.hits.assign(r.max_nodes, 0.0);
  for (int j = 0; j < start_nodes; ++j) {
    for (int c = 0; c < r.n_cols; ++c) r.weights[j + c * r.max_nodes] = coarse_value(rng);
    for (int c = 0; c < r.y_cols; ++c) r.y_weights[j + c * r.max_nodes] = coarse_value(rng);
    // A row of the lattice: neighbours along direction 0 of either grid.
    r.node_pos[j] = r.topology == 1 ? j : 0;
    r.node_pos[j + r.max_nodes] = r.topology == 1 ? 0 : j;
  }
  const std::size_t samples = static_cast<std::size_t>(r.epochs) * r.n_rows;
  r.draws = uniform_script(rng, samples * (1 + r.max_nodes) + 1);
  return r;
}

void expect_same_run(const OptionRun& a, const OptionRun& b) {
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.draws_made, b.draws_made);
  EXPECT_EQ(a.n_nodes, b.n_nodes);
  EXPECT_TRUE(same_bits(a.weights, b.weights)) << "weights";
  EXPECT_TRUE(same_bits(a.y_weights, b.y_weights)) << "y_weights";
  EXPECT_TRUE(same_bits(a.node_pos, b.node_pos)) << "node_pos";
  EXPECT_TRUE(same_bits(a.node_error, b.node_error)) << "node_error";
  EXPECT_TRUE(same_bits(a.hits, b.hits)) << "hits";
  EXPECT_TRUE(same_bits(a.progress, b.progress)) << "progress";
}

std::string describe(std::uint64_t seed, const OptionRun& r) {
  std::ostringstream text;
  text << "seed " << seed << (r.supervised ? " supervised" : "") << " topology " << r.topology
       << " epochs " << r.epochs << " rows " << r.n_rows << " cols " << r.n_cols << " nodes "
       << r.n_nodes << " cap " << r.growth_cap << "/" << r.max_nodes << " radius " << r.radius;
  return text.str();
}

TEST(TrainingOptions, RunsWithMissingCellsAndCapsAgreeWithTheOracleBitForBit) {
  struct Mix {
    double missing;
    bool capped;
  };
  const Mix mixes[] = {{0.0, true}, {0.1, false}, {0.3, true}, {0.6, false}};
  int capped_runs = 0, masked_rows_runs = 0, no_winner = 0;
  for (const Mix& mix : mixes) {
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
      OptionRun slow = make_option_run(seed, mix.missing, mix.capped);
      const OptionRun start = slow;
      slow.run(false);
      SCOPED_TRACE(describe(seed, slow));
      for (const map::DistanceKernel kernel : map::available_kernels()) {
        SCOPED_TRACE(map::kernel_name(kernel));
        OptionRun fast = start;
        fast.kernel = kernel;
        fast.run(true);
        expect_same_run(fast, slow);
      }
      if (::testing::Test::HasFailure()) return;
      if (slow.outcome != test_host::Outcome::returned) {
        no_winner += slow.error == train::no_winner_message;
        continue;
      }
      EXPECT_LE(slow.n_nodes, slow.growth_cap);
      for (int e = 0; e < slow.epochs; ++e) {
        capped_runs += slow.progress[e + 3 * slow.epochs] == slow.growth_cap;
      }
      masked_rows_runs += mix.missing > 0.0;
    }
  }
  // The capacity error never came: growth stops at the cap.
  EXPECT_GT(capped_runs, 100);
  EXPECT_GT(masked_rows_runs, 250);
  // Only rows without any observed cell find no winner.
  EXPECT_GT(no_winner, 0);
}

TEST(TrainingOptions, CompleteRowsTrainAsWithoutTheMissingValuesOption) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    OptionRun plain = make_option_run(seed, 0.0, false);
    plain.masked_missing = false;
    OptionRun masked = plain;
    masked.masked_missing = true;
    plain.run(true);
    masked.run(true);
    SCOPED_TRACE(describe(seed, plain));
    expect_same_run(plain, masked);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(TrainingOptions, AnUnreachedCapChangesNothing) {
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    OptionRun free_run = make_option_run(seed, 0.0, false);
    OptionRun capped = free_run;
    capped.growth_cap = capped.max_nodes - 6;
    free_run.run(true);
    capped.run(true);
    SCOPED_TRACE(describe(seed, free_run));
    // A run that never went beyond the cap is the same with it; where the
    // free run hit the capacity error, the capped one goes on.
    double most = 0.0;
    for (int e = 0; e < free_run.epochs; ++e) {
      most = std::max(most, free_run.progress[e + 3 * free_run.epochs]);
    }
    if (free_run.outcome == test_host::Outcome::returned && most <= capped.growth_cap) {
      expect_same_run(free_run, capped);
    }
    EXPECT_EQ(capped.outcome, test_host::Outcome::returned);
    if (::testing::Test::HasFailure()) return;
  }
}

// The growth step at the cap: a spawn adds nodes in direction order only
// while the count is below the cap, and otherwise does what a spawn does.
class GrowthCap : public HostTest {};

TEST_F(GrowthCap, ASpawnStopsAddingNodesAtTheCap) {
  struct Case {
    int cap;
    int added;
  };
  // A single hexagonal node: a free spawn adds six nodes.
  const Case cases[] = {{1, 0}, {2, 1}, {4, 3}, {7, 6}, {100, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cap " + std::to_string(c.cap));
    TrainingCall call(16, 2);
    call.topology = 1;
    call.radius = 1.0;
    call.grow_threshold = 0.5;
    call.add_node(0, 0, {1.0, 2.0});
    call.node_error[0] = 1.0;
    train::TrainingSettings block = call.args();
    block.growth_cap = c.cap;
    train::TrainerState state = call.state(block, 0);
    state.rate = 0.125;
    state.grow_events = 0;
    ll_node* neighbourhood = train::build_neighbourhood(state);
    EXPECT_EQ(train::grow(state, neighbourhood), train::StepStatus::ok);
    call.memory.pool.release(neighbourhood);
    EXPECT_EQ(state.nodes, 1 + c.added);
    // The new nodes take the first directions: (1, 0), (-1, 0), (0.5, 0.75), ...
    const double x[] = {1, -1, 0.5, -0.5, 0.5, -0.5};
    for (int k = 0; k < c.added; ++k) EXPECT_EQ(call.pos_x(1 + k), x[k]);
    if (c.added < 6) {
      EXPECT_TRUE(std::isnan(call.pos_x(1 + c.added)));
    }
    EXPECT_EQ(state.grow_events, 1);
    EXPECT_EQ(state.rate, call.learn_rate);
    EXPECT_EQ(call.node_error[0], 0.0);
  }
}

// ---------------------------------------------------------------- searching

class MaskedRows : public HostTest {};

struct SearchCase {
  const char* what;
  std::vector<double> row;    // one row, NaN for a missing cell
  std::vector<double> nodes;  // n_nodes x n_cols, column-major
  int n_nodes;
  std::vector<double> draws;
  int node;
  double reference;
  std::size_t draws_made;
};

TEST_F(MaskedRows, TheMaskedSearchComparesTheObservedColumnsWithTheTieBand) {
  // Two columns; node weights (node 0, node 1, node 2) per column.
  const SearchCase cases[] = {
      {"second column missing", {1.0, nan}, {0.0, 1.5, 5.0, 0.0, 0.0, 1.0}, 3, {}, 1, 0.25, 0},
      // Node 1 ties with node 0 and draws; node 2 then improves strictly.
      {"first column missing", {nan, 1.0}, {0.0, 1.5, 5.0, 0.0, 0.0, 1.0}, 3, {0.5}, 2, 0.0, 1},
      // Nodes 0 and 1 differ only in the missing column: an exact tie, and
      // the first tie after a strict improvement takes over.
      {"tie on the observed column", {2.0, nan}, {1.0, 1.0, 9.0, 0.0, 7.0, 0.0}, 3, {0.9}, 1, 1.0,
       1},
      {"nothing observed", {nan, nan}, {0.0, 1.0, 0.0, 1.0}, 2, {}, -1,
       std::numeric_limits<double>::infinity(), 0},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    test_host::reset();
    test_host::script_uniform(c.draws);
    quillane::host::begin_random();
    const map::NearestNode found =
        map::find_nearest_node_masked({c.row.data(), 1}, 0, {c.nodes.data(), c.n_nodes},
                                      c.n_nodes, 2, 1.0);
    quillane::host::end_random();
    EXPECT_EQ(found.node, c.node);
    EXPECT_EQ(found.reference, c.reference);
    EXPECT_EQ(test_host::draws_made(), c.draws_made);
    EXPECT_EQ(map::observed_columns({c.row.data(), 1}, 0, 2),
              static_cast<int>(!std::isnan(c.row[0])) + static_cast<int>(!std::isnan(c.row[1])));
  }
}

// Rows with missing cells, mapped: complete rows as map_rows maps them,
// others on their observed columns, rows without an observed cell to node 0
// at distance NaN; against the oracle on random maps.
TEST(TrainingOptions, MappingWithMissingCellsAgreesWithTheOracleAndWithMapRows) {
  int partial = 0, empty = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    Rng rng(seed);
    const int n_rows = pick(rng, 1, 20), n_nodes = pick(rng, 1, 80), n_cols = pick(rng, 1, 7);
    const bool complete = chance(rng, 0.3);
    std::vector<double> data(static_cast<std::size_t>(n_rows) * n_cols);
    for (double& v : data) v = !complete && chance(rng, 0.3) ? nan : coarse_value(rng);
    std::vector<double> weights(static_cast<std::size_t>(n_nodes) * n_cols);
    for (double& w : weights) w = coarse_value(rng);
    const std::vector<double> draws = uniform_script(rng, n_rows * (n_nodes + 1));
    struct Mapped {
      std::vector<double> node, dist;
      std::size_t draws;
    };
    auto run = [&](int how, map::DistanceKernel kernel) {
      Mapped m{std::vector<double>(n_rows, -7.0), std::vector<double>(n_rows, -7.0), 0};
      std::vector<double> hits(n_nodes, 0.0);
      test_host::reset();
      test_host::script_uniform(draws);
      EXPECT_EQ(test_host::run([&] {
                  quillane::host::begin_random();
                  if (how == 0) {
                    map::map_rows_with_missing(n_rows, n_nodes, n_cols, data.data(),
                                               weights.data(), m.node.data(), m.dist.data(),
                                               kernel, 0);
                  } else if (how == 1) {
                    oracle::map_rows_with_missing(n_rows, n_nodes, n_cols, data.data(),
                                                  weights.data(), m.node.data(), m.dist.data());
                  } else {
                    map::map_rows(n_rows, n_nodes, n_cols, data.data(), weights.data(),
                                  m.node.data(), m.dist.data(), hits.data(), kernel, 0);
                  }
                  quillane::host::end_random();
                }),
                test_host::Outcome::returned);
      m.draws = test_host::draws_made();
      test_host::reset();
      return m;
    };
    const Mapped slow = run(1, map::DistanceKernel::portable);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const map::DistanceKernel kernel : map::available_kernels()) {
      SCOPED_TRACE(map::kernel_name(kernel));
      const Mapped fast = run(0, kernel);
      EXPECT_TRUE(same_bits(fast.node, slow.node));
      EXPECT_TRUE(same_bits(fast.dist, slow.dist));
      EXPECT_EQ(fast.draws, slow.draws);
      if (complete) {
        const Mapped plain = run(2, kernel);
        EXPECT_TRUE(same_bits(fast.node, plain.node));
        EXPECT_TRUE(same_bits(fast.dist, plain.dist));
        EXPECT_EQ(fast.draws, plain.draws);
      }
    }
    const Mapped fast = slow;
    for (int r = 0; r < n_rows; ++r) {
      const int observed = map::observed_columns({data.data(), n_rows}, r, n_cols);
      partial += observed > 0 && observed < n_cols;
      if (observed == 0) {
        empty += 1;
        EXPECT_EQ(fast.node[r], 0.0);
        EXPECT_TRUE(std::isnan(fast.dist[r]));
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(partial, 500);
  EXPECT_GT(empty, 5);
}

// Quality measures with missing cells: on complete rows the same bits as
// map_quality(); a partly observed row measured on its observed columns,
// scaled to a complete row; a row with nothing observed left out.
TEST(TrainingOptions, QualityWithMissingCellsMeasuresTheObservedColumns) {
  // Two nodes side by side on a rectangular grid, two columns.
  const std::vector<double> weights = {0.0, 2.0, 0.0, 0.0};
  const std::vector<double> grid = {0.0, 1.0, 0.0, 0.0};
  std::vector<double> scratch(2);
  auto quality = [&](const std::vector<double>& rows, const std::vector<double>& distance,
                     bool masked) {
    const int n_rows = static_cast<int>(distance.size());
    const map::QualityInput in{rows.data(), n_rows, 2, weights.data(), grid.data(), 2,
                               quillane::grid::Topology::rectangular, distance.data(),
                               map::DistanceKernel::portable, scratch.data()};
    return masked ? map::map_quality_with_missing(in) : map::map_quality(in);
  };
  // Complete rows (column-major, three rows): both give the same bits.
  const std::vector<double> complete = {0.5, 1.5, 3.0, 1.0, -1.0, 0.25};
  const std::vector<double> complete_distance = {0.79, 0.79, 0.73};
  const map::MapQuality plain = quality(complete, complete_distance, false);
  const map::MapQuality masked = quality(complete, complete_distance, true);
  EXPECT_EQ(plain.quantization_error, masked.quantization_error);
  EXPECT_EQ(plain.mean_squared_distance, masked.mean_squared_distance);
  EXPECT_EQ(plain.topographic_error, masked.topographic_error);
  EXPECT_EQ(plain.variance_explained, masked.variance_explained);
  // Row 0 (1.5, NaN) is nearest to node 1 on column 0 alone: d = 0.25,
  // scaled to two columns 0.5. Row 1 (NaN, NaN) takes no part. Row 2
  // (0.5, 1.0) is nearest to node 0: d = 0.25 + 1.0.
  const std::vector<double> holes = {1.5, nan, 0.5, nan, nan, 1.0};
  const std::vector<double> distance = {0.5, nan, 0.8};
  const map::MapQuality q = quality(holes, distance, true);
  EXPECT_EQ(q.quantization_error, (0.5 + 0.8) / 2.0);
  EXPECT_EQ(q.mean_squared_distance, (0.25 * 2.0 / 1.0 + 1.25) / 2.0);
  EXPECT_EQ(q.topographic_error, 0.0);
  // Column means over the observed cells: 1.0 and 1.0. Squares: row 0 has
  // (1.5 - 1)^2 on one column, scaled by 2; row 2 (0.5 - 1)^2 + (1 - 1)^2.
  const double total = 0.25 * 2.0 / 1.0 + 0.25 + 0.0;
  EXPECT_EQ(q.variance_explained, 1.0 - (0.25 * 2.0 / 1.0 + 1.25) / total);
  // Nothing observed at all: every measure NaN.
  const map::MapQuality none = quality({nan, nan}, {nan}, true);
  EXPECT_TRUE(std::isnan(none.quantization_error));
  EXPECT_TRUE(std::isnan(none.variance_explained));
}

// The distances of a row with missing cells, written out: the row's error
// is sqrt(d / k) and it adds d x n_cols / k to the epoch's distance sum.
TEST_F(MaskedRows, ARowWithMissingCellsAddsItsMeanOverTheObservedColumns) {
  OptionRun r;
  r.topology = 2;
  r.epochs = 1;
  r.n_rows = 1;
  r.n_cols = 3;
  r.max_nodes = 8;
  r.radius = 0.5;
  r.grow_threshold = 1e300;
  r.masked_missing = true;
  r.data = {1.0, nan, 4.0};
  r.weights.assign(24, nan);
  r.node_pos.assign(16, nan);
  // Four nodes in a row; node 0 is the nearest by far.
  for (int j = 0; j < 4; ++j) {
    r.weights[j] = 10.0 * j;
    r.weights[j + 8] = 7.0;
    r.weights[j + 16] = 10.0 * j + 2.0;
    r.node_pos[j] = j;
    r.node_pos[j + 8] = 0.0;
  }
  r.n_nodes = 4;
  r.node_error.assign(8, 0.0);
  r.hits.assign(8, 0.0);
  r.draws = {0.3};
  r.run(true);
  ASSERT_EQ(r.outcome, test_host::Outcome::returned);
  const double d = 1.0 + 4.0;  // (1 - 0)^2 + (4 - 2)^2
  EXPECT_EQ(r.node_error[0], std::sqrt(d / 2.0));
  const double sum = d * 3.0 / 2.0;
  EXPECT_EQ(r.progress[2], std::sqrt(sum / 3.0) / 1.0);
  // The missing column's weight stays; the others move by rate x (x - w).
  const double rate = train::growing_rate(0.5, 4, 0.9);
  ASSERT_GT(rate, 0.0);
  EXPECT_EQ(r.weights[8], 7.0);
  EXPECT_EQ(r.weights[0], ((1.0 - 0.0) * rate) * 1.0 + 0.0);
  EXPECT_EQ(r.weights[16], ((4.0 - 2.0) * rate) * 1.0 + 2.0);
}

// ---------------------------------------------------------------- reports

class EpochReports : public HostTest {};

TEST_F(EpochReports, EachReportModePrintsItsOwnForm) {
  struct Case {
    train::EpochReport mode;
    const char* what;
  };
  const Case cases[] = {{train::EpochReport::dots, "dots"},
                        {train::EpochReport::silent, "silent"},
                        {train::EpochReport::status_line, "status line"},
                        {train::EpochReport::epoch_lines, "epoch lines"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionRun r = make_option_run(5, 0.0, false);
    r.epochs = 3;
    const std::size_t samples = static_cast<std::size_t>(r.n_rows) * 3;
    r.draws.resize(samples * (1 + r.max_nodes) + 1, 0.5);
    r.report = c.mode;
    r.run(true);
    ASSERT_EQ(r.outcome, test_host::Outcome::returned);
    const std::string& text = r.console;
    switch (c.mode) {
      case train::EpochReport::dots:
        EXPECT_EQ(text, "...\n");
        break;
      case train::EpochReport::silent:
        EXPECT_EQ(text, "");
        break;
      case train::EpochReport::status_line: {
        // Three rewrites of one line, then its end.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text.find("\repoch 1 of 3, growing, "), std::string::npos);
        EXPECT_NE(text.find("\repoch 3 of 3, smoothing, "), std::string::npos);
        break;
      }
      case train::EpochReport::host:
        break;
      case train::EpochReport::epoch_lines:
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 0);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
        EXPECT_EQ(text.rfind("epoch 1 of 3, growing, ", 0), 0u);
        EXPECT_NE(text.find(" nodes, error "), std::string::npos);
        EXPECT_NE(text.find(" elapsed, "), std::string::npos);
        EXPECT_NE(text.find(" left\nepoch 2 of 3, growing, "), std::string::npos);
        break;
    }
  }
}

TEST_F(EpochReports, AStatusLineCoversTheLongerLineBeforeIt) {
  // Twelve nodes, each the exact match of one row. The first epoch draws
  // every row once and keeps all twelve; the second draws row 0 only and
  // prunes the map to one node, so its line is shorter and padded to the
  // length of the line before.
  OptionRun r;
  r.topology = 2;
  r.epochs = 2;
  r.n_rows = 12;
  r.n_cols = 1;
  r.max_nodes = 16;
  r.radius = 0.5;
  r.grow_threshold = 1e300;
  r.report = train::EpochReport::status_line;
  r.data.clear();
  for (int row = 0; row < 12; ++row) r.data.push_back(static_cast<double>(row));
  r.weights.assign(16, nan);
  r.node_pos.assign(32, nan);
  for (int j = 0; j < 12; ++j) {
    r.weights[j] = static_cast<double>(j);
    r.node_pos[j] = static_cast<double>(j);
    r.node_pos[j + 16] = 0.0;
  }
  r.n_nodes = 12;
  r.node_error.assign(16, 0.0);
  r.hits.assign(16, 0.0);
  for (int row = 0; row < 12; ++row) r.draws.push_back((row + 0.5) / 12.0);
  r.draws.resize(24, 0.01);
  r.run(true);
  ASSERT_EQ(r.outcome, test_host::Outcome::returned);
  const std::string& text = r.console;
  const std::size_t second = text.find('\r', 1);
  ASSERT_NE(second, std::string::npos);
  const std::string first_line = text.substr(1, second - 1);
  const std::string second_line = text.substr(second + 1, text.size() - second - 2);
  EXPECT_NE(first_line.find(", 12 nodes, "), std::string::npos);
  EXPECT_NE(second_line.find(", 1 node, "), std::string::npos);
  EXPECT_EQ(second_line.size(), first_line.size());
  EXPECT_EQ(second_line.back(), ' ');
}

// The host mode hands every epoch's figures to the host, with the nodes
// before and after the epoch's pruning: on the twelve exact nodes above,
// the second epoch wins one node and prunes the other eleven.
TEST_F(EpochReports, TheHostModeReportsNodesBeforeAndAfterPruning) {
  OptionRun r;
  r.topology = 2;
  r.epochs = 2;
  r.n_rows = 12;
  r.n_cols = 1;
  r.max_nodes = 16;
  r.radius = 0.5;
  r.grow_threshold = 1e300;
  r.report = train::EpochReport::host;
  r.data.clear();
  for (int row = 0; row < 12; ++row) r.data.push_back(static_cast<double>(row));
  r.weights.assign(16, nan);
  r.node_pos.assign(32, nan);
  for (int j = 0; j < 12; ++j) {
    r.weights[j] = static_cast<double>(j);
    r.node_pos[j] = static_cast<double>(j);
    r.node_pos[j + 16] = 0.0;
  }
  r.n_nodes = 12;
  r.node_error.assign(16, 0.0);
  r.hits.assign(16, 0.0);
  for (int row = 0; row < 12; ++row) r.draws.push_back((row + 0.5) / 12.0);
  r.draws.resize(24, 0.01);
  r.run(true);
  ASSERT_EQ(r.outcome, test_host::Outcome::returned);
  EXPECT_EQ(r.console, "");
  const auto& reports = r.reports;
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].epoch, 1);
  EXPECT_EQ(reports[1].epoch, 2);
  EXPECT_EQ(reports[1].epochs, 2);
  EXPECT_EQ(reports[0].nodes_grown, 12);
  EXPECT_EQ(reports[0].nodes, 12);
  EXPECT_EQ(reports[1].nodes_grown, 12);
  EXPECT_EQ(reports[1].nodes, 1);
  EXPECT_EQ(reports[1].nodes_grown, static_cast<int>(r.progress[3 * 2 + 1]));
  EXPECT_GE(reports[1].elapsed_seconds, reports[0].elapsed_seconds);
  EXPECT_TRUE(reports[0].growing);
}

}  // namespace
