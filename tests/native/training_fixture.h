// Shared pieces of the trainer tests: an unsupervised training call with
// sensible defaults, run through the settings block, the trainer's own view
// of it for the step-level tests, and the weight update written out as the
// expected values are computed.
#ifndef QUILLANE_TRAINING_FIXTURE_H
#define QUILLANE_TRAINING_FIXTURE_H

#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/grid/directions.h"
#include "core/train/neighbourhood.h"
#include "core/train/trainer_state.h"
#include "core/train/training_run.h"
#include "settings_call.h"
#include "test_host.h"

namespace training_fixture {

inline const double nan = std::numeric_limits<double>::quiet_NaN();
inline const double inf = std::numeric_limits<double>::infinity();

// One step of the weight update: ((x - w) x rate) x adrate + w.
inline double toward(double x, double w, double rate, double adrate) {
  const double step = (x - w) * rate;
  const double scaled = step * adrate;
  return scaled + w;
}

// The growing-phase rate after one more sample with `nodes` live nodes:
// rate x (g x rate_decay) with g = 1 - 3.8 / nodes, or 0 when that is
// negative (3 nodes or fewer).
inline double decayed(double rate, int nodes, double rate_decay) {
  double g = 1.0 - 3.8 / static_cast<double>(nodes);
  if (g < 0.0) g = 0.0;
  const double factor = g * rate_decay;
  return rate * factor;
}

// The smoothing-phase rate of the sample with `before` samples drawn before it.
inline double smoothing(long long before, long long total) {
  return 0.05 - (static_cast<double>(before) * 0.04) / static_cast<double>(total);
}

struct Point {
  double x;
  double y;
};

// A filled hexagonal patch: the centre (0), its six neighbours (1-6), the six
// corners of the second ring that touch one neighbour of the centre (7-12)
// and the six sides of that ring that touch two (13-18).
inline const std::vector<Point> hexagonal_patch = {
    {0, 0},     {1, 0},      {-1, 0},      {0.5, 0.75}, {-0.5, 0.75}, {0.5, -0.75}, {-0.5, -0.75},
    {2, 0},     {-2, 0},     {1, 1.5},     {-1, 1.5},   {1, -1.5},    {-1, -1.5},   {1.5, 0.75},
    {-1.5, 0.75}, {1.5, -0.75}, {-1.5, -0.75}, {0, 1.5}, {0, -1.5}};

// A filled rectangular patch: the centre (0), its four neighbours (1-4), the
// four nodes two steps out along an axis (5-8) that touch one neighbour and
// the four diagonal nodes (9-12) that touch two.
inline const std::vector<Point> square_patch = {
    {0, 0}, {0, 1}, {0, -1}, {1, 0},  {-1, 0}, {0, 2},  {0, -2},
    {2, 0}, {-2, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// The host vectors and parameters of one unsupervised training call.
// Defaults: one growing epoch on a rectangular grid, radius below 1 (no
// rings), a growth threshold that nothing reaches. Free slots hold NaN
// coordinates and weights and 0.0 error and hits; the progress matrix starts
// as NaN, so unwritten rows show.
struct TrainingCall {
  explicit TrainingCall(int capacity = 16, int columns = 1)
      : n_cols(columns),
        max_nodes(capacity),
        weights(static_cast<std::size_t>(capacity) * columns, nan),
        node_error(capacity, 0.0),
        hits(capacity, 0.0),
        node_pos(static_cast<std::size_t>(capacity) * 2, nan) {}

  int epochs = 1;
  int n_rows = 0;
  int n_nodes = 0;
  double learn_rate = 0.5;
  double rate_decay = 1.0;
  double distrib_factor = 0.5;
  int n_cols;
  double grow_threshold = 1e300;
  double radius = 0.5;
  int max_nodes;
  int progress_rows = 0;  // 0: one row per epoch, at least one
  int topology = 0;
  int phase = 1;

  std::vector<double> data;
  std::vector<double> weights;
  std::vector<double> node_error;
  std::vector<double> hits;
  std::vector<double> node_pos;
  std::vector<double> progress;

  // Replaces the data matrix; n_rows follows the number of rows.
  void set_rows(const std::vector<std::vector<double>>& rows) {
    n_rows = static_cast<int>(rows.size());
    data.assign(rows.size() * n_cols, nan);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < n_cols; ++c) data[r + c * rows.size()] = rows[r][c];
    }
  }

  // Adds a live node at (x, y) with the given weights; returns its slot.
  int add_node(double x, double y, const std::vector<double>& w) {
    const int slot = n_nodes++;
    pos_x(slot) = x;
    pos_y(slot) = y;
    for (int c = 0; c < n_cols; ++c) weight(slot, c) = w[c];
    return slot;
  }

  double& weight(int node, int col) { return weights[node + col * max_nodes]; }
  double& pos_x(int node) { return node_pos[node]; }
  double& pos_y(int node) { return node_pos[node + max_nodes]; }
  double weight(int node, int col) const { return weights[node + col * max_nodes]; }
  double pos_x(int node) const { return node_pos[node]; }
  double pos_y(int node) const { return node_pos[node + max_nodes]; }
  double progress_at(int epoch, int column) const {
    return progress[epoch + (column - 1) * progress_rows];
  }

  // Runs the call through its settings block, as som_train_loop would.
  test_host::Outcome run() {
    const quillane::train::TrainingSettings block = args();
    return settings_call::run_training(block);
  }

  // The settings block of the call, with every option at its default.
  quillane::train::TrainingSettings args() {
    prepare_progress();
    quillane::train::TrainingSettings s{};
    s.data = data.data();
    s.weights = weights.data();
    s.node_error = node_error.data();
    s.epochs = epochs;
    s.n_rows = n_rows;
    s.n_nodes = &n_nodes;
    s.learn_rate = learn_rate;
    s.hits = hits.data();
    s.rate_decay = &rate_decay;
    s.distrib_factor = distrib_factor;
    s.n_cols = n_cols;
    s.grow_threshold = &grow_threshold;
    s.node_pos = node_pos.data();
    s.radius = radius;
    s.max_nodes = max_nodes;
    s.progress = progress.data();
    s.progress_rows = progress_rows;
    s.topology = quillane::grid::topology_from_code(topology);
    s.phase = phase;
    s.response = quillane::train::ResponseBlock{nullptr, 0, nullptr};
    s.distance_scale = 1.0;
    return s;
  }

  // Trainer state at the start of a sample of epoch 0 with `bmu` as the
  // best-matching node; the direction tables are set for the topology.
  quillane::train::TrainerState state(const quillane::train::TrainingSettings& block, int bmu) {
    quillane::train::TrainerState s{};
    s.settings = &block;
    s.n_offsets = quillane::grid::set_topology(quillane::grid::topology_from_code(topology));
    s.nodes = n_nodes;
    s.phase = phase;
    s.growing = phase == 1;
    s.total_samples = static_cast<long long>(epochs) * n_rows;
    s.rate = learn_rate;
    s.bmu = bmu;
    s.cur_radius = radius;
    // The call's working memory, as the trainer prepares it at its start.
    quillane::train::prepare_working_memory(memory, block, n_nodes, s.n_offsets);
    s.memory = &memory;
    return s;
  }

  quillane::train::WorkingMemory memory;

 private:
  void prepare_progress() {
    if (progress_rows == 0) progress_rows = epochs > 1 ? epochs : 1;
    if (progress.size() < static_cast<std::size_t>(progress_rows) * 5) {
      progress.assign(static_cast<std::size_t>(progress_rows) * 5, nan);
    }
  }
};

// Bitwise equality, so that NaN free slots compare equal to themselves.
inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The call as it stands after its first `samples` samples: the poll of the
// next sample interrupts it. `draws` is the scripted uniform stream.
inline TrainingCall after_samples(const TrainingCall& start, long samples,
                                  const std::vector<double>& draws) {
  TrainingCall call = start;
  test_host::reset();
  test_host::script_uniform(draws);
  test_host::arm_interrupt(samples + 1);
  EXPECT_EQ(call.run(), test_host::Outcome::interrupt);
  return call;
}

// Every test starts from a fresh host.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { test_host::reset(); }
};

}  // namespace training_fixture

#endif
