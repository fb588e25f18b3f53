// Batch training: the library's batch trainer against the straightforward
// one of the reference (oracle/batch_epoch.h), the same bits for every
// thread count and for every split of the sums, and a clean end on an
// interrupt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host_services.h"
#include "core/train/batch_epoch.h"
#include "core/train/batch_sums.h"
#include "core/train/training_run.h"
#include "live_threads.h"
#include "oracle/batch_epoch.h"
#include "test_host.h"

namespace {

using quillane::train::BatchOptions;
using quillane::train::TrainingSettings;

// A run's matrices and its results.
struct BatchCase {
  // topology is 1 for hexagonal, and other values are taken as rectangular. n_nodes is both input
  // and result: training receives its address, so it starts at 4 and afterwards holds the size of
  // the grown map.
  int n_rows = 0, n_cols = 0, max_nodes = 0, epochs = 12, topology = 1, n_nodes = 4;
  double radius = 2.0, threshold = 2.0, distrib_factor = 0.5, final_radius = 1.0;
  // Matrices are column-major. data has n_rows as its leading dimension, weights and node_pos have
  // max_nodes, so node j in column k sits at j + k * max_nodes, however few nodes are in use.
  std::vector<double> data, weights, node_pos, node_error, hits, progress;
  std::string console;
  std::size_t draws = 0;
  test_host::Outcome outcome = test_host::Outcome::returned;
};

// Rows in clusters with some repeated values, so that rows tie; four
// starting nodes on the grid with weights taken from rows.
BatchCase make_case(int n_rows, int n_cols, std::uint64_t seed, bool coarse) {
  BatchCase c;
  c.n_rows = n_rows;
  c.n_cols = n_cols;
  c.max_nodes = 600;
  c.data.resize(static_cast<std::size_t>(n_rows) * n_cols);
  std::uint64_t state = seed;
  for (int r = 0; r < n_rows; ++r) {
    // One centre per row, shared by its columns, is what makes the clusters: a draw of 0.5 gives
    // floor(2.5) = 2.
    const double centre = std::floor(test_host::splitmix_uniform(state) * 5.0);
    for (int k = 0; k < n_cols; ++k) {
      double v = centre + test_host::splitmix_uniform(state) - 0.5 * k;
      // Rounding to halves makes equal values frequent: 1.3 becomes round(2.6) / 2 = 1.5, and so
      // does 1.6.
      if (coarse) v = std::round(v * 2.0) / 2.0;
      c.data[r + static_cast<std::size_t>(k) * n_rows] = v;
    }
  }
  // Unused node slots hold NaN. Since whole buffers are compared later, a run that writes past its
  // last node differs from one that does not.
  const double nan = std::nan("");
  c.weights.assign(static_cast<std::size_t>(c.max_nodes) * n_cols, nan);
  c.node_pos.assign(static_cast<std::size_t>(c.max_nodes) * 2, nan);
  const double x[] = {0.0, 1.0, 0.5, 1.5};
  const double y[] = {0.0, 0.0, 0.75, 0.75};
  for (int j = 0; j < 4; ++j) {
    c.node_pos[j] = x[j];
    c.node_pos[j + c.max_nodes] = y[j];
    for (int k = 0; k < n_cols; ++k) {
      // The four nodes start on rows 0, 7, 14 and 21; the remainder keeps the index valid for a
      // case with fewer rows.
      c.weights[j + static_cast<std::size_t>(k) * c.max_nodes] =
          c.data[(j * 7) % n_rows + static_cast<std::size_t>(k) * n_rows];
    }
  }
  c.node_error.assign(c.max_nodes, 0.0);
  c.hits.assign(c.max_nodes, 0.0);
  c.progress.assign(static_cast<std::size_t>(c.epochs) * 5, 0.0);
  return c;
}

// The settings point into c, so c must outlive them and its vectors must not be resized while they
// are in use.
TrainingSettings settings_of(BatchCase& c) {
  // Static, so that the address passed below stays valid after this function returns.
  static double rate_decay = 0.5;
  TrainingSettings s = quillane::train::training_settings(
      c.data.data(), c.weights.data(), c.node_error.data(), c.epochs, c.n_rows, &c.n_nodes, 0.5,
      c.hits.data(), &rate_decay, c.distrib_factor, c.n_cols, &c.threshold, c.node_pos.data(),
      c.radius, c.max_nodes, c.progress.data(), c.epochs,
      c.topology == 1 ? quillane::grid::Topology::hexagonal : quillane::grid::Topology::rectangular,
      quillane::train::growing_phase, quillane::train::no_response, 1.0);
  s.final_radius = c.final_radius;
  s.kernel = quillane::map::best_kernel();
  s.counted_paths = true;
  return s;
}

// Console text and draw count are read from the host's shared state, so this has to come before
// the next run resets it.
void finish_run(BatchCase& c, test_host::Outcome outcome) {
  c.outcome = outcome;
  c.console = test_host::console();
  c.draws = test_host::draws_made();
}

// Takes the case by value: the run changes its own copy, and the caller can start many runs from
// the same untouched case. The settings are therefore made here, from the copy.
BatchCase library_run(BatchCase c, int threads, quillane::train::Pruning pruning,
                      std::uint64_t seed) {
  test_host::reset();
  test_host::continue_with_generator(seed);
  TrainingSettings s = settings_of(c);
  s.threads = threads;
  s.pruning = pruning;
  const test_host::Outcome outcome = test_host::run([&s] {
    quillane::host::begin_random();
    quillane::train::run_batch_training(s, BatchOptions{nullptr});
    quillane::host::end_random();
  });
  finish_run(c, outcome);
  return c;
}

// Seeded like library_run, so equal seeds give both trainers the same stream of draws. Thread
// count and pruning stay as training_settings leaves them.
BatchCase reference_run(BatchCase c, std::uint64_t seed) {
  test_host::reset();
  test_host::continue_with_generator(seed);
  TrainingSettings s = settings_of(c);
  const test_host::Outcome outcome = test_host::run([&s] {
    quillane::host::begin_random();
    oracle::run_batch_training(s);
    quillane::host::end_random();
  });
  finish_run(c, outcome);
  return c;
}

// Compares bytes, not values: the NaN of unused slots matches itself, while 0.0 and -0.0 differ.
// The sizes are compared first, which keeps memcmp within both buffers.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expect_same_run(const BatchCase& a, const BatchCase& b, const std::string& what) {
  EXPECT_EQ(a.outcome, b.outcome) << what;
  EXPECT_EQ(a.n_nodes, b.n_nodes) << what;
  EXPECT_TRUE(same_bits(a.weights, b.weights)) << what;
  EXPECT_TRUE(same_bits(a.node_pos, b.node_pos)) << what;
  EXPECT_TRUE(same_bits(a.hits, b.hits)) << what;
  EXPECT_TRUE(same_bits(a.node_error, b.node_error)) << what;
  EXPECT_TRUE(same_bits(a.progress, b.progress)) << what;
  // The draw count catches a trainer that reaches the same map but uses the generator differently.
  EXPECT_EQ(a.draws, b.draws) << what;
  EXPECT_EQ(a.console, b.console) << what;
}

struct Shape {
  int rows, cols, topology;
  bool coarse;
  double radius, threshold;
};

const Shape shapes[] = {
    {300, 3, 1, false, 2.0, 2.0},  // hexagonal, continuous rows
    {300, 3, 1, true, 2.0, 2.0},   // repeated values: rows tie
    {250, 5, 2, true, 1.0, 3.0},   // rectangular, radius 1: error spreads
    {2000, 4, 1, false, 3.0, 6.0}, // several blocks of rows
};

TEST(BatchTraining, LibraryMatchesTheReference) {
  for (const Shape& shape : shapes) {
    // The seed depends on the row count alone, so both shapes with 300 rows use seed 317 and
    // differ only in the rounding of their values.
    BatchCase c = make_case(shape.rows, shape.cols, 17 + shape.rows, shape.coarse);
    c.topology = shape.topology;
    c.radius = shape.radius;
    c.threshold = shape.threshold;
    const BatchCase reference = reference_run(c, 5);
    const BatchCase library = library_run(c, 1, quillane::train::Pruning::unwon, 5);
    const std::string what = "rows " + std::to_string(shape.rows) + ", topology " +
                             std::to_string(shape.topology) + (shape.coarse ? ", coarse" : "");
    EXPECT_EQ(reference.outcome, test_host::Outcome::returned) << what;
    // Guards the comparison itself: without growth, agreement would say nothing about how new
    // nodes are placed.
    EXPECT_GT(reference.n_nodes, 4) << what << ": the map grew";
    if (shape.coarse) {
      EXPECT_GT(reference.draws, 0u) << what << ": rows tied";
    }
    expect_same_run(reference, library, what);
  }
}

TEST(BatchTraining, SameBitsForEveryThreadCount) {
  for (const auto pruning : {quillane::train::Pruning::unwon, quillane::train::Pruning::connected}) {
    // Rows enough for several blocks of rows per epoch.
    BatchCase c = make_case(20000, 6, 3, true);
    c.threshold = 8.0;
    // The run on one thread is the yardstick; each threaded run starts from the same case and
    // seed.
    const BatchCase one = library_run(c, 1, pruning, 11);
    for (const int threads : {2, 4, 8}) {
      expect_same_run(one, library_run(c, threads, pruning, 11),
                      std::to_string(threads) + " threads");
    }
  }
}

TEST(BatchTraining, SumsDoNotDependOnTheOrderOfTheirTerms) {
  using namespace quillane::train;
  // The bound of 1000 covers each of the values below, so none of them is clipped.
  const FixedGrid grid = fixed_grid(1000.0);
  const double values[] = {999.5, 1e-9, -3.25, 0.1, 1e-300, 123.456, -999.0, 7.0};
  WideSum forward{0, 0};
  WideSum backward{0, 0};
  WideSum halves{0, 0};
  WideSum second{0, 0};
  for (int i = 0; i < 8; ++i) add_term(forward, fixed_term(values[i], grid));
  for (int i = 7; i >= 0; --i) add_term(backward, fixed_term(values[i], grid));
  // Imitates two partial sums merged out of order: the later four terms are the base, and the
  // first four are added to them.
  for (int i = 0; i < 4; ++i) add_term(halves, fixed_term(values[i], grid));
  for (int i = 4; i < 8; ++i) add_term(second, fixed_term(values[i], grid));
  add_sum(second, halves);
  EXPECT_EQ(sum_value(forward, grid), sum_value(backward, grid));
  EXPECT_EQ(sum_value(forward, grid), sum_value(second, grid));
  // A tolerance is needed here because terms are rounded to the grid and the double expression
  // rounds too. 1e-300 is left out, being far below that tolerance.
  EXPECT_NEAR(sum_value(forward, grid), 999.5 + 1e-9 - 3.25 + 0.1 + 123.456 - 999.0 + 7.0, 1e-9);
  // Negative sums carry through the high word.
  WideSum negative{0, 0};
  for (int i = 0; i < 1000; ++i) add_term(negative, fixed_term(-999.0, grid));
  EXPECT_EQ(sum_value(negative, grid), -999000.0);
  // A term beyond the bound is held at the grid's edge, never overflowing.
  EXPECT_EQ(fixed_term(1e300, grid), std::int64_t{1} << fixed_bits);
  // Converting NaN to an integer is undefined in C++, so it needs a defined result of its own.
  EXPECT_EQ(fixed_term(std::nan(""), grid), 0);
}

TEST(BatchTraining, AnInterruptEndsTheRunWithItsThreadsStopped) {
  // A first threaded run before the count is taken: a sanitizer's runtime
  // may start a thread of its own with the first thread of the process.
  BatchCase warm = make_case(400, 6, 9, false);
  TrainingSettings first = settings_of(warm);
  first.threads = 4;
  test_host::reset();
  test_host::continue_with_generator(1);
  test_host::run([&first] {
    quillane::host::begin_random();
    quillane::train::run_batch_training(first, BatchOptions{nullptr});
    quillane::host::end_random();
  });
  BatchCase c = make_case(4000, 6, 9, false);
  const int before = threads_once_settled(live_threads());
  test_host::reset();
  test_host::continue_with_generator(1);
  test_host::arm_interrupt(3);
  TrainingSettings s = settings_of(c);
  s.threads = 4;
  const test_host::Outcome outcome = test_host::run([&s] {
    quillane::host::begin_random();
    quillane::train::run_batch_training(s, BatchOptions{nullptr});
    quillane::host::end_random();
  });
  // Checked first because a run that finished normally would also leave the thread count
  // unchanged, and the next check would then prove nothing about interrupts.
  EXPECT_EQ(outcome, test_host::Outcome::interrupt);
  EXPECT_EQ(threads_once_settled(before), before);
  EXPECT_FALSE(test_host::leave_hook_set());
}

}  // namespace
