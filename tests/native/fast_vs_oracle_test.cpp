// Randomised differential test: the library against the straightforward
// oracle, once for each distance kernel. Both take the same settings block
// and are called as the by-pointer entry points call the library (the
// paired-rows test of a supervised call first, then the trainer or the
// mapping between begin_random and end_random). Every seeded case runs
// through both on the same scripted uniform stream, and everything they leave
// behind must agree to the bit: host vectors, node count, progress, outcome
// and message, console text, draws and interrupt polls. The training cases
// run once with the by-pointer entry points' rules and once with the
// options the front end trains with. A kernel this CPU lacks is reported as
// skipped.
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
#include "core/map/distance_kernel.h"
#include "core/map/mapping.h"
#include "core/train/training_run.h"
#include "kernel_entry_points.h"
#include "oracle/oracle.h"
#include "test_host.h"

namespace {

using quillane::map::DistanceKernel;
using quillane::train::ResponseBlock;
using quillane::train::TrainingSettings;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// From 2^53 on, neighbouring doubles are 2 apart, so a step of 1 can vanish: 2^53 + 1 rounds back
// to 2^53.
constexpr double two_53 = 9007199254740992.0;

using Rng = std::mt19937_64;

// The top 53 bits scaled by 2^-53 fill a double exactly, so the result is a multiple of 2^-53 from
// 0 up to but not including 1.
double uniform01(Rng& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
// Both ends are included. lo must not exceed hi: with hi = lo - 1 the modulus would be zero, which
// is why callers check for an empty range first.
int pick(Rng& rng, int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); }
bool chance(Rng& rng, double p) { return uniform01(rng) < p; }

std::vector<double> uniform_script(Rng& rng, std::size_t count) {
  std::vector<double> draws(count);
  for (double& u : draws) u = uniform01(rng);
  return draws;
}

// Values drawn mostly from a few round numbers, so that rows repeat, nodes
// share weights and distances tie exactly.
double coarse_value(Rng& rng) {
  static const double values[] = {0.0, 0.5, 1.0, -1.0, 2.0, 0.25};
  // The round numbers and the multiples of 1/64 between -2 and 2 are exact in binary, so
  // differences between them carry no rounding and equal distances come out equal. A draw of 0.3
  // gives -0.8, then -51 / 64 = -0.796875.
  if (chance(rng, 0.6)) return values[rng() % 6];
  return std::round((uniform01(rng) * 4.0 - 2.0) * 64.0) / 64.0;
}

// Comparing bytes tells -0.0 from 0.0 and lets a NaN match an identical NaN, neither of which ==
// would do. The empty case is split off because data() may then be null.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// ---------------------------------------------------------------- training

struct TrainCase {
  std::string kind;
  bool supervised = false;
  int topology = 1, phase = 1, epochs = 1, n_rows = 0, n_cols = 0, n_nodes = 0, max_nodes = 0;
  int y_rows = 0, y_cols = 0, progress_rows = 1;
  double learn_rate = 0.5, rate_decay = 0.9, distrib_factor = 0.5, grow_threshold = 1.0;
  double radius = 1.0;
  std::vector<double> data, y_data, weights, y_weights, node_pos, node_error, hits;
  long interrupt_at = 0;
  std::vector<double> draws;
  // The options that change what a run computes; the defaults are the
  // by-pointer entry points' rules.
  bool front_end = false;
  quillane::train::Pruning pruning = quillane::train::Pruning::unwon;
  double final_radius = 0.0, supervision_weight = 1.0;
  bool masked_missing = false;
  int growth_cap = quillane::train::no_growth_cap;
};

// Whatever a run leaves behind, gathered after it ended in any of the three ways, so that
// abandoned runs are compared as closely as finished ones.
struct TrainResult {
  test_host::Outcome outcome;
  std::string error, console;
  std::size_t draws;
  long polls, live_blocks;
  int n_nodes;
  std::vector<double> weights, y_weights, node_pos, node_error, hits, progress;
};

// Starting grid positions of n nodes, in shuffled slots.
std::vector<double> start_positions(Rng& rng, const TrainCase& c, int n, const std::string& how) {
  std::vector<double> x, y;
  // The nodes fill a near-square patch around the origin. Five nodes give side 3, so node 4 is in
  // column 1 of row 1: on the hexagonal grid x = 1 + 0.5 - 1.5 = 0 and y = 0.75 - 0.75 = 0. Here
  // side / 2 is an integer division, but 0.5 * side is not.
  const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
  for (int k = 0; k < n; ++k) {
    const int col = k % side, row = k / side;
    if (c.topology == 1) {
      x.push_back(col + 0.5 * (row & 1) - 0.5 * side);
      y.push_back(0.75 * row - 0.75 * (side / 2));
    } else {
      x.push_back(col - side / 2);
      y.push_back(row - side / 2);
    }
  }
  if (how == "off_lattice") {
    // The scaling breaks the regular spacing, so sums of positions and steps round instead of
    // landing exactly on neighbouring nodes.
    for (int k = 0; k < n; ++k) {
      x[k] = x[k] * 0.3 + 0.1;
      y[k] = y[k] * 0.7 + 1.0 / 3.0;
    }
  } else if (how == "huge") {
    // Near 2^53 several directions add up to one coordinate.
    for (int k = 0; k < n; ++k) {
      // x takes the values 2^53 - 2, 2^53 and 2^53 + 2 and y the values 2^54 and 2^54 + 4, all of
      // them exact doubles. That makes six distinct positions, so from the seventh node on they
      // repeat.
      x[k] = two_53 + (k % 3) * 2.0 - 2.0;
      y[k] = 2.0 * two_53 + (k % 2) * 4.0;
    }
  } else if (how == "odd") {
    for (int k = 0; k < n; ++k) {
      const int what = pick(rng, 0, 9);
      // The check on k keeps pick from an empty range. The other node may already have been
      // altered, so a NaN or a signed zero can be copied along.
      if (what == 0 && k > 0) {  // a second node on another's position
        const int other = pick(rng, 0, k - 1);
        x[k] = x[other];
        y[k] = y[other];
      } else if (what == 1) {
        // The two zeros compare equal but differ in their bits, so a side that loses the sign is
        // caught by same_bits.
        x[k] = -0.0;
        y[k] = chance(rng, 0.5) ? -0.0 : 0.0;
      } else if (what == 2) {
        (chance(rng, 0.5) ? x[k] : y[k]) = nan;
      }
    }
  }
  // Shuffling makes the slot order independent of the place on the grid, so an error in the order
  // in which nodes are scanned cannot hide behind a regular layout. The live nodes still fill
  // slots 0 to n - 1.
  std::vector<int> slot(n);
  for (int k = 0; k < n; ++k) slot[k] = k;
  std::shuffle(slot.begin(), slot.end(), rng);
  // Unused slots hold NaN. The x column comes first and y starts max_nodes later, so max_nodes
  // must have its final value before this is called.
  std::vector<double> pos(2 * static_cast<std::size_t>(c.max_nodes), nan);
  for (int k = 0; k < n; ++k) {
    pos[slot[k]] = x[k];
    pos[slot[k] + c.max_nodes] = y[k];
  }
  return pos;
}

// The options as the front end sets them, mostly at its defaults (connected
// pruning, a final radius of 1, a supervision weight of 0.5, masked rows
// where cells are missing, growth capped six nodes below the capacity), now
// and then at other values. Drawn from a stream of their own, so that the
// case itself is the one of the library's rules with the same seed; rows
// with missing cells are added where the rows are masked.
//
// Connected pruning is drawn for maps on the lattice only: its test takes
// positions as unique lattice points, as every map the front end trains has
// them (it refuses a start map off the lattice or with a repeated
// position); the layouts off the lattice, at 2^53 or with repeated
// positions are pruned by hits alone.
bool on_lattice(const std::string& kind) {
  return kind != "off_lattice" && kind != "huge" && kind != "odd";
}

// A map in pieces, as one read from a file or left by pruning by hits: the
// live nodes on distinct positions drawn from a lattice square of about
// twice their number, so that they fall into several components, some
// touching only diagonally on the rectangular grid.
void scatter_on_lattice(Rng& rng, TrainCase& c) {
  const int n = c.n_nodes;
  const int side = static_cast<int>(std::ceil(std::sqrt(2.0 * n)));
  std::vector<int> cells(static_cast<std::size_t>(side) * side);
  for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = static_cast<int>(k);
  std::shuffle(cells.begin(), cells.end(), rng);
  for (int k = 0; k < n; ++k) {
    const int col = cells[k] % side, row = cells[k] / side;
    if (c.topology == 1) {
      c.node_pos[k] = col + 0.5 * (row & 1) - 0.5 * side;
      c.node_pos[k + c.max_nodes] = 0.75 * row - 0.75 * (side / 2);
    } else {
      c.node_pos[k] = col - side / 2;
      c.node_pos[k + c.max_nodes] = row - side / 2;
    }
  }
}

void draw_front_end_options(std::uint64_t seed, TrainCase& c) {
  Rng rng(seed ^ 0x9e3779b97f4a7c15ULL);
  c.front_end = true;
  c.pruning = chance(rng, 0.8) && on_lattice(c.kind) ? quillane::train::Pruning::connected
                                                   : quillane::train::Pruning::unwon;
  c.final_radius = chance(rng, 0.6) ? 1.0 : std::vector<double>{0.0, 0.5, 1.5, 2.0}[rng() % 4];
  if (c.supervised) {
    c.supervision_weight =
        chance(rng, 0.6) ? 0.5 : std::vector<double>{0.0, 0.25, 0.75, 1.0}[rng() % 4];
  }
  c.masked_missing = chance(rng, 0.7);
  const int rows = std::max(c.n_rows, 0);
  if (c.masked_missing && rows > 0 && c.n_cols > 0) {
    for (int k = pick(rng, 0, 3); k > 0; --k) {
      c.data[pick(rng, 0, rows - 1) + pick(rng, 0, c.n_cols - 1) * rows] = nan;
    }
  }
  if (c.max_nodes > 6 && chance(rng, 0.5)) c.growth_cap = c.max_nodes - 6;
  if (on_lattice(c.kind) && c.n_nodes > 2 && chance(rng, 0.4)) scatter_on_lattice(rng, c);
}

TrainCase make_train_case(std::uint64_t seed, bool front_end = false) {
  Rng rng(seed);
  TrainCase c;
  static const char* kinds[] = {"grow_small", "grow_patch", "smooth_patch", "capacity",
                                "off_lattice", "huge", "odd", "degenerate"};
  c.kind = kinds[rng() % 8];
  c.supervised = chance(rng, 0.35);
  c.topology = chance(rng, 0.5) ? 1 : pick(rng, 2, 3);
  c.n_cols = pick(rng, 0, 9) == 0 ? 0 : pick(rng, 1, 13);
  c.y_cols = c.supervised ? pick(rng, 0, 4) : 0;
  c.n_rows = pick(rng, 2, 40);
  c.epochs = pick(rng, 1, 12);
  c.phase = 1;
  c.radius = std::vector<double>{0.5, 1.0, 1.0, 1.5, 2.0, 2.0, 3.0, 4.0}[rng() % 8];
  c.learn_rate = 0.1 + uniform01(rng) * 0.8;
  c.rate_decay = 0.5 + uniform01(rng) * 0.5;
  c.distrib_factor = uniform01(rng);
  c.grow_threshold = uniform01(rng) * (chance(rng, 0.5) ? 0.3 : 2.0);
  int start_nodes = pick(rng, 1, 6);
  std::string layout = "lattice";
  c.max_nodes = pick(rng, 40, 160);
  if (c.kind == "grow_patch") {
    start_nodes = pick(rng, 7, 40);
  } else if (c.kind == "smooth_patch") {
    start_nodes = pick(rng, 1, 130);
    c.phase = chance(rng, 0.8) ? 2 : 3;
    c.max_nodes = start_nodes + pick(rng, 0, 10);
  } else if (c.kind == "capacity") {
    c.max_nodes = pick(rng, 6, 20);
    start_nodes = pick(rng, 1, std::min(5, c.max_nodes));
    c.grow_threshold = 0.0;
  } else if (c.kind == "off_lattice" || c.kind == "huge" || c.kind == "odd") {
    layout = c.kind;
    start_nodes = pick(rng, 1, 30);
  } else if (c.kind == "degenerate") {
    start_nodes = pick(rng, 0, 3);
    c.epochs = pick(rng, -1, 3);
    c.n_rows = pick(rng, -1, 3);
    c.phase = pick(rng, 1, 2);
  }
  c.n_nodes = start_nodes;
  c.max_nodes = std::max(c.max_nodes, start_nodes);
  c.progress_rows = std::max(c.epochs, 1);

  const int rows = std::max(c.n_rows, 0);
  c.data.assign(static_cast<std::size_t>(rows) * c.n_cols, 0.0);
  for (double& v : c.data) v = coarse_value(rng);
  // Repeated rows, and now and then a row with a NaN.
  for (int r = 1; r < rows; ++r) {
    if (chance(rng, 0.3)) {
      const int from = pick(rng, 0, r - 1);
      for (int col = 0; col < c.n_cols; ++col) {
        c.data[r + col * rows] = c.data[from + col * rows];
      }
    }
  }
  if (rows > 1 && c.n_cols > 0 && chance(rng, 0.1)) c.data[pick(rng, 0, rows - 2)] = nan;

  c.weights.assign(static_cast<std::size_t>(c.max_nodes) * c.n_cols, nan);
  for (int j = 0; j < start_nodes; ++j) {
    const bool copy_row = rows > 0 && chance(rng, 0.4);
    const int from = copy_row ? pick(rng, 0, rows - 1) : 0;
    for (int col = 0; col < c.n_cols; ++col) {
      c.weights[j + col * c.max_nodes] = copy_row ? c.data[from + col * rows] : coarse_value(rng);
    }
  }
  c.node_pos = start_positions(rng, c, start_nodes, layout);
  c.node_error.assign(c.max_nodes, 0.0);
  for (double& e : c.node_error) e = chance(rng, 0.5) ? 0.0 : uniform01(rng);
  c.hits.assign(c.max_nodes, 0.0);
  for (double& h : c.hits) h = static_cast<double>(pick(rng, 0, 3));

  c.y_rows = c.supervised && chance(rng, 0.05) ? rows + 1 : rows;
  c.y_data.assign(static_cast<std::size_t>(rows) * c.y_cols, 0.0);
  for (double& v : c.y_data) v = coarse_value(rng);
  if (rows > 1 && c.y_cols > 0 && chance(rng, 0.2)) c.y_data[pick(rng, 0, rows - 1)] = nan;
  c.y_weights.assign(static_cast<std::size_t>(c.max_nodes) * c.y_cols, nan);
  for (int j = 0; j < start_nodes; ++j) {
    for (int col = 0; col < c.y_cols; ++col) c.y_weights[j + col * c.max_nodes] = coarse_value(rng);
  }

  const long samples = static_cast<long>(std::max(c.epochs, 0)) * rows;
  if (samples > 0 && chance(rng, 0.1)) c.interrupt_at = pick(rng, 1, static_cast<int>(samples));
  if (front_end) draw_front_end_options(seed, c);
  // A row draw and at most one tie draw per node for every sample.
  c.draws = uniform_script(rng, static_cast<std::size_t>(samples) * (1 + c.max_nodes) + 1);
  return c;
}

// One side of the comparison.
struct Implementation {
  // The three calls that the tests make, as plain function pointers, so that one runner serves
  // both sides and any difference comes from the implementation, not from the way it was called.
  void (*require_paired_rows)(int y_rows, int n_rows);
  void (*run_training)(const TrainingSettings& settings);
  void (*map_rows)(int n_rows, int n_nodes, int n_cols, const double* data,
                   const double* weights, double* row_node, double* row_dist, double* hits,
                   DistanceKernel kernel);
};

// Fixes poll_every at 0, the way map_data runs the mapping, and so brings the library to the
// signature shared with the oracle.
void library_map_rows(int n_rows, int n_nodes, int n_cols, const double* data,
                      const double* weights, double* row_node, double* row_dist, double* hits,
                      DistanceKernel kernel) {
  quillane::map::map_rows(n_rows, n_nodes, n_cols, data, weights, row_node, row_dist, hits,
                          kernel, /*poll_every=*/0);
}

// The oracle has no kernels, so every kernel is held to the same answer.
void oracle_map_rows(int n_rows, int n_nodes, int n_cols, const double* data,
                     const double* weights, double* row_node, double* row_dist, double* hits,
                     DistanceKernel /*kernel*/) {
  oracle::map_rows(n_rows, n_nodes, n_cols, data, weights, row_node, row_dist, hits);
}

const Implementation library_implementation{&quillane::train::require_paired_rows,
                                            &quillane::train::run_training, &library_map_rows};
const Implementation oracle_implementation{&oracle::require_paired_rows, &oracle::run_training,
                                           &oracle_map_rows};

TrainResult run_train_case(const TrainCase& c, const Implementation& side, DistanceKernel kernel) {
  TrainResult r;
  r.weights = c.weights;
  r.y_weights = c.y_weights;
  r.node_pos = c.node_pos;
  r.node_error = c.node_error;
  r.hits = c.hits;
  r.progress.assign(static_cast<std::size_t>(c.progress_rows) * 5, -1.0);
  double rate_decay = c.rate_decay, grow_threshold = c.grow_threshold;
  int n_nodes = c.n_nodes;
  const ResponseBlock response = c.supervised
                                    ? ResponseBlock{c.y_data.data(), c.y_cols, r.y_weights.data()}
                                    : quillane::train::no_response;
  TrainingSettings s = quillane::train::training_settings(
      c.data.data(), r.weights.data(), r.node_error.data(), c.epochs, c.n_rows, &n_nodes,
      c.learn_rate, r.hits.data(), &rate_decay, c.distrib_factor, c.n_cols, &grow_threshold,
      r.node_pos.data(), c.radius, c.max_nodes, r.progress.data(), c.progress_rows,
      quillane::grid::topology_from_code(c.topology), c.phase, response,
      c.supervised ? quillane::train::supervised_distance_scale : 1.0);
  s.kernel = kernel;
  s.pruning = c.pruning;
  s.final_radius = c.final_radius;
  s.supervision_weight = c.supervision_weight;
  s.masked_missing = c.masked_missing;
  s.growth_cap = c.growth_cap;
  const bool supervised = c.supervised;
  const int y_rows = c.y_rows;

  test_host::reset();
  test_host::script_uniform(c.draws);
  test_host::arm_interrupt(c.interrupt_at);
  r.outcome = test_host::run([&] {
    if (supervised) side.require_paired_rows(y_rows, s.n_rows);
    quillane::host::begin_random();
    side.run_training(s);
    quillane::host::end_random();
  });
  r.error = test_host::error_message();
  r.console = test_host::console();
  r.draws = test_host::draws_made();
  r.polls = test_host::polls();
  r.live_blocks = test_host::live_blocks();
  r.n_nodes = n_nodes;
  test_host::reset();
  return r;
}

std::string describe(std::uint64_t seed, const TrainCase& c) {
  std::ostringstream text;
  text << "seed " << seed << " kind " << c.kind << (c.supervised ? " supervised" : "")
       << " topology " << c.topology << " phase " << c.phase << " epochs " << c.epochs
       << " rows " << c.n_rows << " cols " << c.n_cols << " nodes " << c.n_nodes << "/"
       << c.max_nodes << " radius " << c.radius;
  if (c.front_end) {
    text << " pruning "
         << (c.pruning == quillane::train::Pruning::connected ? "connected" : "unwon")
         << " final_radius " << c.final_radius << " supervision_weight " << c.supervision_weight
         << (c.masked_missing ? " masked" : "") << " growth_cap " << c.growth_cap;
  }
  return text.str();
}

void expect_same_training(std::uint64_t seed, const TrainCase& c, const TrainResult& fast,
                          const TrainResult& slow) {
  // The seed in this text is enough to rebuild the case with make_train_case.
  SCOPED_TRACE(describe(seed, c));
  EXPECT_EQ(fast.outcome, slow.outcome);
  EXPECT_EQ(fast.error, slow.error);
  EXPECT_EQ(fast.console, slow.console);
  EXPECT_EQ(fast.draws, slow.draws);
  EXPECT_EQ(fast.polls, slow.polls);
  EXPECT_EQ(fast.n_nodes, slow.n_nodes);
  EXPECT_TRUE(same_bits(fast.weights, slow.weights)) << "weights";
  EXPECT_TRUE(same_bits(fast.y_weights, slow.y_weights)) << "y_weights";
  EXPECT_TRUE(same_bits(fast.node_pos, slow.node_pos)) << "node_pos";
  EXPECT_TRUE(same_bits(fast.node_error, slow.node_error)) << "node_error";
  EXPECT_TRUE(same_bits(fast.hits, slow.hits)) << "hits";
  EXPECT_TRUE(same_bits(fast.progress, slow.progress)) << "progress";
  // Checked for the library alone; what the oracle allocates is of no interest here.
  EXPECT_EQ(fast.live_blocks, 0) << "heap blocks left by the library";
}

// How often each way of ending and each kind of work came up, so that a
// change to the generator cannot quietly stop covering one of them.
struct Coverage {
  int returned = 0, errors = 0, interrupts = 0, capacity = 0, grew = 0, pruned = 0;
  // With the front end's options: runs whose connected pruning kept a node
  // that pruning by hits removes, and runs whose weighted winner drew at a
  // tie.
  int kept = 0, weighted_ties = 0;
};

class FastVsOracle : public ::testing::TestWithParam<DistanceKernel> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so an unsupported kernel is never called.
    if (!quillane::map::kernel_available(GetParam())) {
      GTEST_SKIP() << "the " << quillane::map::kernel_name(GetParam())
                   << " kernel is not available on this CPU";
    }
  }
  DistanceKernel kernel() const { return GetParam(); }
};

// Runs seeds first .. last through both sides, with the library's rules or
// the front end's options, and counts what the cases covered; stops at the
// first differing case, which tells enough.
Coverage compare_training(DistanceKernel kernel, std::uint64_t first, std::uint64_t last,
                          bool front_end) {
  Coverage seen;
  for (std::uint64_t seed = first; seed <= last; ++seed) {
    const TrainCase c = make_train_case(seed, front_end);
    const TrainResult slow = run_train_case(c, oracle_implementation, kernel);
    const TrainResult fast = run_train_case(c, library_implementation, kernel);
    expect_same_training(seed, c, fast, slow);
    if (::testing::Test::HasFailure()) return seen;
    seen.returned += slow.outcome == test_host::Outcome::returned;
    seen.errors += slow.outcome == test_host::Outcome::error;
    seen.interrupts += slow.outcome == test_host::Outcome::interrupt;
    seen.capacity += slow.error.rfind("Number of nodes exceeded", 0) == 0;
    const int rows = std::max(c.progress_rows, 1);
    for (int e = 0; e < std::max(c.epochs, 0); ++e) {
      if (slow.progress[e + 4 * rows] > 0.0) {
        seen.grew += 1;
        break;
      }
    }
    seen.pruned += slow.outcome == test_host::Outcome::returned && slow.n_nodes < c.n_nodes;
    const long samples = static_cast<long>(std::max(c.epochs, 0)) * std::max(c.n_rows, 0);
    seen.weighted_ties += c.supervised && c.supervision_weight < 1.0 &&
                          static_cast<long>(slow.draws) > samples;
    if (c.pruning == quillane::train::Pruning::connected &&
        slow.outcome == test_host::Outcome::returned) {
      TrainCase by_hits = c;
      by_hits.pruning = quillane::train::Pruning::unwon;
      seen.kept += run_train_case(by_hits, oracle_implementation, kernel).n_nodes != slow.n_nodes;
    }
  }
  return seen;
}

TEST_P(FastVsOracle, TrainingRunsAgreeBitForBit) {
  const Coverage seen = compare_training(kernel(), 1, 600, false);
  if (::testing::Test::HasFailure()) return;
  EXPECT_GT(seen.returned, 200);
  EXPECT_GT(seen.errors, 20);
  EXPECT_GT(seen.interrupts, 10);
  EXPECT_GT(seen.capacity, 5);
  EXPECT_GT(seen.grew, 100);
  EXPECT_GT(seen.pruned, 20);
}

// The same cases with the options the front end trains with.
TEST_P(FastVsOracle, FrontEndRunsAgreeBitForBit) {
  const Coverage seen = compare_training(kernel(), 1, 600, true);
  if (::testing::Test::HasFailure()) return;
  EXPECT_GT(seen.returned, 200);
  EXPECT_GT(seen.errors, 20);
  EXPECT_GT(seen.grew, 100);
  EXPECT_GT(seen.pruned, 20);
  EXPECT_GT(seen.kept, 30);
  EXPECT_GT(seen.weighted_ties, 25);
}

// ------------------------------------------------------------------ map_data

struct MapCase {
  int n_rows = 0, n_nodes = 0, n_cols = 0;
  std::vector<double> data, weights, hits, draws;
};

struct MapResult {
  test_host::Outcome outcome;
  std::string error;
  std::size_t draws;
  long live_blocks;
  // Held to zero for the library, which has to map without even temporary blocks from the host.
  std::size_t transient_bytes;
  std::vector<double> row_node, row_dist, hits;
};

MapCase make_map_case(std::uint64_t seed) {
  Rng rng(seed);
  MapCase c;
  c.n_rows = pick(rng, 0, 30);
  // Node counts around the group sizes of the kernels (4, 8, 16) and the
  // block size of the search (64).
  static const int counts[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  15, 16,  17,
                               63, 64, 65, 71, 72, 73, 79, 80, 81, 128, 200};
  // Taken from the array, so a new count joins by being listed. 72 and 80 are a block of 64 plus a
  // group of 8 or 16, and their neighbours leave a group one short or one over.
  constexpr int n_counts = sizeof counts / sizeof counts[0];
  c.n_nodes = chance(rng, 0.5) ? counts[rng() % n_counts] : pick(rng, 0, 260);
  c.n_cols = pick(rng, 0, 8) == 0 ? 0 : pick(rng, 1, 17);
  c.weights.resize(static_cast<std::size_t>(c.n_nodes) * c.n_cols);
  for (double& w : c.weights) w = coarse_value(rng);
  // Nodes with equal weights tie exactly; nodes a hair apart fall in the band.
  for (int j = 1; j < c.n_nodes; ++j) {
    // One node in six copies an earlier node exactly and one in six nearly: a weight of 0.5
    // becomes 0.50001, while a weight of 0 stays equal. Copies of copies build up larger ties.
    const int what = pick(rng, 0, 5);
    if (what > 1) continue;
    const int from = pick(rng, 0, j - 1);
    for (int col = 0; col < c.n_cols; ++col) {
      const double w = c.weights[from + col * c.n_nodes];
      c.weights[j + col * c.n_nodes] = what == 0 ? w : w * (1.0 + 2e-5);
    }
  }
  if (c.n_nodes > 0 && c.n_cols > 0 && chance(rng, 0.1)) {
    c.weights[pick(rng, 0, c.n_nodes * c.n_cols - 1)] = nan;
  }
  c.data.resize(static_cast<std::size_t>(c.n_rows) * c.n_cols);
  for (double& v : c.data) v = coarse_value(rng);
  if (c.n_rows > 0 && c.n_cols > 0) {
    const int what = pick(rng, 0, 9);
    // The position is drawn even when no value is replaced, so the draws that follow do not depend
    // on the choice.
    const int at = pick(rng, 0, c.n_rows * c.n_cols - 1);
    if (what == 0) c.data[at] = nan;
    // 1e300 squared is far beyond the largest double, about 1.8e308. The square of 1e-170 is below
    // the smallest one and becomes zero, but this shows only against a weight of zero, since next
    // to 0.5 the value is lost in the subtraction.
    if (what == 1) c.data[at] = 1e300;   // squares overflow to infinity
    if (what == 2) c.data[at] = 1e-170;  // squares underflow
  }
  c.hits.assign(c.n_nodes, 0.0);
  for (double& h : c.hits) h = static_cast<double>(pick(rng, 0, 2));
  c.draws = uniform_script(rng, static_cast<std::size_t>(c.n_rows) * (c.n_nodes + 1) + 1);
  return c;
}

MapResult run_map_case(const MapCase& c, const Implementation& side, DistanceKernel kernel) {
  MapResult r;
  // Nodes are numbered from one and distances are not negative, so -7 marks a row that was not
  // reached. After an error this shows whether both sides stopped at the same row.
  r.row_node.assign(c.n_rows, -7.0);
  r.row_dist.assign(c.n_rows, -7.0);
  r.hits = c.hits;
  test_host::reset();
  test_host::script_uniform(c.draws);
  r.outcome = test_host::run([&] {
    quillane::host::begin_random();
    side.map_rows(c.n_rows, c.n_nodes, c.n_cols, c.data.data(), c.weights.data(),
                  r.row_node.data(), r.row_dist.data(), r.hits.data(), kernel);
    quillane::host::end_random();
  });
  r.error = test_host::error_message();
  r.draws = test_host::draws_made();
  r.live_blocks = test_host::live_blocks();
  r.transient_bytes = test_host::transient_bytes();
  test_host::reset();
  return r;
}

TEST_P(FastVsOracle, MapDataAgreesBitForBitAndTakesNoMemory) {
  int ties = 0, errors = 0;
  for (std::uint64_t seed = 1; seed <= 800; ++seed) {
    const MapCase c = make_map_case(seed);
    const MapResult slow = run_map_case(c, oracle_implementation, kernel());
    const MapResult fast = run_map_case(c, library_implementation, kernel());
    SCOPED_TRACE("map seed " + std::to_string(seed) + " rows " + std::to_string(c.n_rows) +
                 " nodes " + std::to_string(c.n_nodes) + " cols " + std::to_string(c.n_cols));
    EXPECT_EQ(fast.outcome, slow.outcome);
    EXPECT_EQ(fast.error, slow.error);
    EXPECT_EQ(fast.draws, slow.draws);
    EXPECT_TRUE(same_bits(fast.row_node, slow.row_node)) << "row_node";
    EXPECT_TRUE(same_bits(fast.row_dist, slow.row_dist)) << "row_dist";
    EXPECT_TRUE(same_bits(fast.hits, slow.hits)) << "hits";
    EXPECT_EQ(fast.live_blocks, 0);
    EXPECT_EQ(fast.transient_bytes, 0u);
    if (::testing::Test::HasFailure()) return;
    // The mapping draws only to settle ties, so any draw at all means that the case had one.
    ties += slow.draws > 0;
    errors += slow.outcome == test_host::Outcome::error;
  }
  EXPECT_GT(ties, 200);
  EXPECT_GT(errors, 30);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastVsOracle,
                         ::testing::ValuesIn(kernel_entry_points::all_kernels),
                         [](const ::testing::TestParamInfo<DistanceKernel>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only characters that are valid there.
                           return std::string(quillane::map::kernel_name(info.param));
                         });

}  // namespace
