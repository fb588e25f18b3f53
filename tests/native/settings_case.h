// A training call given as a settings block, options included, and what it
// leaves behind: for the tests of trainer options that the by-pointer entry
// points cannot reach. Random maps of either topology on a lattice, with
// holes, off the lattice, with nodes sharing a position or without one;
// data of a few round values, so that rows repeat, distances tie and updates
// reach fixed points.
#ifndef QUILLANE_SETTINGS_CASE_H
#define QUILLANE_SETTINGS_CASE_H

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

#include "core/train/training_run.h"
#include "oracle/oracle.h"
#include "core/host_services.h"
#include "test_host.h"

namespace settings_case {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using Rng = std::mt19937_64;

// Keeps the top 53 of 64 bits and scales them by 2^-53, so each value is an exact double from 0 up
// to 1 - 2^-53. 1.0 itself cannot occur, so chance(rng, 1.0) holds for every draw.
inline double uniform01(Rng& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
// Both ends are included. hi must not be below lo: hi = lo - 1 would make the divisor zero.
inline int pick(Rng& rng, int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); }
inline bool chance(Rng& rng, double p) { return uniform01(rng) < p; }

// Six draws in ten come from the table, the rest are multiples of 1/64 from -2 to 2, which doubles
// hold exactly. The table has both 0.0 and -0.0, which compare equal as numbers but not in
// same_bits.
inline double coarse_value(Rng& rng) {
  static const double values[] = {0.0, -0.0, 0.5, 1.0, -1.0, 2.0, 0.25};
  if (chance(rng, 0.6)) return values[rng() % 7];
  return std::round((uniform01(rng) * 4.0 - 2.0) * 64.0) / 64.0;
}

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

enum class Layout { filled, holes, off_lattice, odd_positions };

// Matrices are column-major: data and y_data have n_rows entries per column, while weights,
// y_weights and node_pos have max_nodes, so slots beyond n_nodes are present from the start.
struct Case {
  std::string description;
  bool hexagonal = true;
  bool supervised = false;
  int phase = 2;
  int epochs = 1, n_rows = 1, n_cols = 1, y_cols = 0, n_nodes = 0, max_nodes = 1;
  double learn_rate = 0.5, rate_decay = 0.9, distrib_factor = 0.5, grow_threshold = 1e300;
  double radius = 1.0;
  std::vector<double> data, y_data, weights, y_weights, node_pos, node_error, hits;
  std::vector<double> draws;
  long interrupt_at = 0;  // the poll that interrupts; 0 for none
  long allocations_allowed = -1;  // transient allocations that succeed; -1 for all
};

// The vectors from weights to hits start as copies of the case's and are updated in place by the
// trainer, so after an error or interrupt they show how far the run got.
struct Result {
  test_host::Outcome outcome;
  std::string error;
  std::size_t draws;
  long polls;
  std::size_t transient_bytes;
  int random_ends;
  int n_nodes;
  std::vector<double> weights, y_weights, node_pos, node_error, hits, progress;
};

// Grid positions of a map of about `nodes` nodes, in shuffled slots.
inline void place_nodes(Rng& rng, Case& c, int nodes, Layout layout) {
  const int width = pick(rng, 1, std::max(1, std::min(nodes, 16)));
  std::vector<double> x, y;
  // A skipped cell still advances k, so it stays empty and the map spreads over more rows until
  // exactly `nodes` positions exist. With width 4, k = 5 is column 1 of row 1: (1.5, 0.75)
  // hexagonal, (1, 1) rectangular.
  for (int k = 0; static_cast<int>(x.size()) < nodes; ++k) {
    if (layout == Layout::holes && chance(rng, 0.2)) continue;
    const int col = k % width, row = k / width;
    if (c.hexagonal) {
      x.push_back(col + 0.5 * (row & 1));
      y.push_back(0.75 * row);
    } else {
      x.push_back(col);
      y.push_back(row);
    }
  }
  for (int k = 0; k < nodes; ++k) {
    if (layout == Layout::off_lattice) {
      x[k] = x[k] * 0.5 + 0.1;
      y[k] = y[k] * 1.5 + 1.0 / 3.0;
    } else if (layout == Layout::odd_positions && k > 0 && chance(rng, 0.15)) {
      const int other = pick(rng, 0, k - 1);
      x[k] = x[other];
      y[k] = y[other];
    } else if (layout == Layout::odd_positions && chance(rng, 0.03)) {
      (chance(rng, 0.5) ? x[k] : y[k]) = nan;  // a node that is no one's neighbour
    }
  }
  // The shuffle separates slot order from lattice order, so neighbours on the map are seldom
  // neighbours in memory. Slots from `nodes` up to max_nodes keep NaN positions.
  std::vector<int> slot(nodes);
  for (int k = 0; k < nodes; ++k) slot[k] = k;
  std::shuffle(slot.begin(), slot.end(), rng);
  c.node_pos.assign(2 * static_cast<std::size_t>(c.max_nodes), nan);
  for (int k = 0; k < nodes; ++k) {
    c.node_pos[slot[k]] = x[k];
    c.node_pos[slot[k] + c.max_nodes] = y[k];
  }
}

// A random training call. `radius` (1 to 7) is the neighbourhood radius,
// with a fraction added now and then; a growing start gives growing epochs
// before the smoothing ones.
inline Case make_case(std::uint64_t seed, int radius) {
  // Everything random in the case comes from this one generator, so the seed and radius reproduce
  // it. Adding, removing or reordering a draw changes all that follows for the same seed.
  Rng rng(seed);
  Case c;
  c.hexagonal = chance(rng, 0.5);
  c.supervised = chance(rng, 0.4);
  c.phase = chance(rng, 0.75) ? 2 : 1;
  c.epochs = pick(rng, 1, 6);
  c.n_rows = pick(rng, 1, 30);
  // About one case in thirteen has no data columns, which leaves data and weights empty.
  c.n_cols = pick(rng, 0, 12) == 0 ? 0 : pick(rng, 1, 9);
  c.y_cols = c.supervised ? pick(rng, 0, 4) : 0;
  c.radius = radius + (chance(rng, 0.3) ? uniform01(rng) : 0.0);
  c.learn_rate = 0.1 + uniform01(rng) * 0.8;
  c.rate_decay = 0.5 + uniform01(rng) * 0.5;
  c.distrib_factor = uniform01(rng);
  c.grow_threshold = c.phase == 1 ? uniform01(rng) * 0.5 : 1e300;
  static const Layout layouts[] = {Layout::filled, Layout::filled, Layout::holes,
                                   Layout::off_lattice, Layout::odd_positions};
  const Layout layout = layouts[rng() % 5];
  c.n_nodes = pick(rng, 1, 130);
  // A growing start gets 20 to 200 free slots for new nodes, a smoothing one at most 5.
  c.max_nodes = c.n_nodes + (c.phase == 1 ? pick(rng, 20, 200) : pick(rng, 0, 5));
  place_nodes(rng, c, c.n_nodes, layout);

  c.data.resize(static_cast<std::size_t>(c.n_rows) * c.n_cols);
  for (double& v : c.data) v = coarse_value(rng);
  c.y_data.resize(static_cast<std::size_t>(c.n_rows) * c.y_cols);
  for (double& v : c.y_data) v = coarse_value(rng);
  // Free slots hold NaN, so a trainer that read one by mistake would spread NaN into its results.
  c.weights.assign(static_cast<std::size_t>(c.max_nodes) * c.n_cols, nan);
  c.y_weights.assign(static_cast<std::size_t>(c.max_nodes) * c.y_cols, nan);
  for (int j = 0; j < c.n_nodes; ++j) {
    // Some nodes start on a data row: their updates towards it change no bit.
    const bool on_row = chance(rng, 0.3);
    const int row = pick(rng, 0, c.n_rows - 1);
    for (int col = 0; col < c.n_cols; ++col) {
      c.weights[j + col * c.max_nodes] =
          on_row ? c.data[row + col * c.n_rows] : coarse_value(rng);
    }
    for (int col = 0; col < c.y_cols; ++col) {
      c.y_weights[j + col * c.max_nodes] =
          on_row ? c.y_data[row + col * c.n_rows] : coarse_value(rng);
    }
  }
  c.node_error.assign(c.max_nodes, 0.0);
  c.hits.assign(c.max_nodes, 0.0);
  const long samples = static_cast<long>(c.epochs) * c.n_rows;
  if (chance(rng, 0.1)) c.interrupt_at = pick(rng, 1, static_cast<int>(samples));
  // Room for one draw plus max_nodes more per sample, and one over: 2 epochs of 3 rows with 10
  // slots give 6 * 11 + 1 = 67.
  c.draws.resize(static_cast<std::size_t>(samples) * (1 + c.max_nodes) + 1);
  for (double& u : c.draws) u = uniform01(rng);

  std::ostringstream text;
  text << "seed " << seed << (c.hexagonal ? " hexagonal" : " rectangular")
       << (c.supervised ? " supervised" : "") << " phase " << c.phase << " epochs " << c.epochs
       << " rows " << c.n_rows << " cols " << c.n_cols << "+" << c.y_cols << " nodes "
       << c.n_nodes << "/" << c.max_nodes << " radius " << c.radius << " layout "
       << static_cast<int>(layout);
  c.description = text.str();
  return c;
}

// The trainer options a run is made with.
struct Options {
  bool counted_paths = false;
  // Taken from a value-initialised settings block, so it follows the trainer's own default.
  std::size_t cache_bytes = quillane::train::TrainingSettings{}.counted_paths_cache_bytes;
  int poll_interval = 1;
};

enum class Trainer { library, oracle };

// Runs one case with either trainer and leaves c unchanged, so the same case can be given to both.
// A negative interrupt_at keeps the case's own poll, 0 runs without an interrupt, and a positive
// value replaces it.
inline Result run(const Case& c, Trainer trainer, const Options& options,
                  long interrupt_at = -1) {
  Result r;
  Case in = c;
  r.weights = c.weights;
  r.y_weights = c.y_weights;
  r.node_pos = c.node_pos;
  r.node_error = c.node_error;
  r.hits = c.hits;
  // No row of progress is filled beforehand; -1 marks the epochs that a stopped run did not reach.
  r.progress.assign(static_cast<std::size_t>(c.epochs) * 5, -1.0);
  r.n_nodes = c.n_nodes;
  const double rate_decay = c.rate_decay;
  // The threshold is scaled by the same factor that distance_scale gets below, so errors and
  // threshold shrink together. The block holds the addresses of this local and of rate_decay,
  // which must outlive the call.
  const double threshold = c.supervised
                               ? quillane::train::scaled_threshold(
                                     c.grow_threshold, quillane::train::supervised_distance_scale)
                               : c.grow_threshold;
  quillane::train::TrainingSettings s{};
  s.data = in.data.data();
  s.weights = r.weights.data();
  s.node_error = r.node_error.data();
  s.epochs = c.epochs;
  s.n_rows = c.n_rows;
  s.n_nodes = &r.n_nodes;
  s.learn_rate = c.learn_rate;
  s.hits = r.hits.data();
  s.rate_decay = &rate_decay;
  s.distrib_factor = c.distrib_factor;
  s.n_cols = c.n_cols;
  s.grow_threshold = &threshold;
  s.node_pos = r.node_pos.data();
  s.radius = c.radius;
  s.max_nodes = c.max_nodes;
  s.progress = r.progress.data();
  s.progress_rows = c.epochs;
  s.topology = c.hexagonal ? quillane::grid::Topology::hexagonal
                           : quillane::grid::Topology::rectangular;
  s.phase = c.phase;
  s.response = {c.supervised ? in.y_data.data() : nullptr, c.y_cols,
                c.supervised ? r.y_weights.data() : nullptr};
  s.distance_scale = c.supervised ? quillane::train::supervised_distance_scale : 1.0;
  s.report = quillane::train::EpochReport::silent;
  s.counted_paths = options.counted_paths;
  s.counted_paths_cache_bytes = options.cache_bytes;
  s.poll_interval = options.poll_interval;

  test_host::reset();
  test_host::script_uniform(c.draws);
  test_host::arm_interrupt(interrupt_at >= 0 ? interrupt_at : c.interrupt_at);
  test_host::fail_allocations_after(c.allocations_allowed);
  // end_random is reached only if the trainer returns; an error or interrupt leaves the lambda
  // before it.
  r.outcome = test_host::run([&] {
    quillane::host::begin_random();
    if (trainer == Trainer::oracle) {
      oracle::run_training(s);
    } else {
      quillane::train::run_training(s);
    }
    quillane::host::end_random();
  });
  // The host's records are copied into r before the closing reset, which keeps this run's script
  // and armed failures from the next test.
  r.error = test_host::error_message();
  r.draws = test_host::draws_made();
  r.polls = test_host::polls();
  r.transient_bytes = test_host::transient_bytes();
  r.random_ends = test_host::random_ends();
  test_host::reset();
  return r;
}

// Everything but the poll count agrees to the bit.
inline void expect_same_run(const Result& a, const Result& b) {
  // EXPECT rather than ASSERT, so one failing run reports every field that differs.
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.draws, b.draws);
  EXPECT_EQ(a.n_nodes, b.n_nodes);
  EXPECT_TRUE(same_bits(a.weights, b.weights)) << "weights";
  EXPECT_TRUE(same_bits(a.y_weights, b.y_weights)) << "response weights";
  EXPECT_TRUE(same_bits(a.node_pos, b.node_pos)) << "node_pos";
  EXPECT_TRUE(same_bits(a.node_error, b.node_error)) << "node_error";
  EXPECT_TRUE(same_bits(a.hits, b.hits)) << "hits";
  EXPECT_TRUE(same_bits(a.progress, b.progress)) << "progress";
}

}  // namespace settings_case

#endif
