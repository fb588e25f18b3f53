// Host vectors of one training call, run through the settings block by
// either trainer, and the comparisons the supervised tests make between
// runs.
#ifndef QUILLANE_SUPERVISED_FIXTURE_H
#define QUILLANE_SUPERVISED_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/train/training_run.h"
#include "settings_call.h"
#include "test_host.h"

namespace supervised {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
// Fills every slot and column that a call must not write.
constexpr double untouched = -4242.5;

// Everything a training call reads and writes. The response block (y_*) is
// passed only to the supervised trainer; y_rows only to the by-pointer entry
// point, which checks it against n_rows. Matrices are column-major with the
// leading dimensions the trainers use: n_rows for data and y_data, max_nodes
// for weights, y_weights and node_pos, progress_rows for progress.
struct Training {
  int epochs = 1;
  int n_rows = 0;
  int n_nodes = 0;
  double learn_rate = 0.5;
  double rate_decay = 0.99;
  double distrib_factor = 0.5;
  int n_cols = 1;
  double grow_threshold = 1e300;
  double radius = 1.0;
  int max_nodes = 1;
  int progress_rows = 1;
  int topology = 0;
  int phase = 1;
  int y_rows = 0;
  int y_cols = 0;
  std::vector<double> data, weights, node_error, hits, node_pos, progress, y_data, y_weights;

  // Sizes every vector for the scalars above; free slots and unwritten
  // entries hold `untouched`. y_weights gets one guard column beyond y_cols.
  void allocate() {
    y_rows = n_rows;
    data.assign(static_cast<size_t>(n_rows) * n_cols, untouched);
    weights.assign(static_cast<size_t>(max_nodes) * n_cols, untouched);
    node_error.assign(max_nodes, 0.0);
    hits.assign(max_nodes, 0.0);
    node_pos.assign(static_cast<size_t>(max_nodes) * 2, untouched);
    progress.assign(static_cast<size_t>(progress_rows) * 5, untouched);
    y_data.assign(static_cast<size_t>(n_rows) * y_cols + 1, untouched);
    y_weights.assign(static_cast<size_t>(max_nodes) * (y_cols + 1), untouched);
  }

  double& w(int node, int c) { return weights[node + c * max_nodes]; }
  double& v(int node, int k) { return y_weights[node + k * max_nodes]; }
  double& x(int row, int c) { return data[row + c * n_rows]; }
  double& y(int row, int k) { return y_data[row + k * n_rows]; }
  double& pos_x(int node) { return node_pos[node]; }
  double& pos_y(int node) { return node_pos[node + max_nodes]; }
  double& progress_at(int row, int column) { return progress[row + (column - 1) * progress_rows]; }
  double w(int node, int c) const { return weights[node + c * max_nodes]; }
  double v(int node, int k) const { return y_weights[node + k * max_nodes]; }
  double progress_at(int row, int column) const {
    return progress[row + (column - 1) * progress_rows];
  }

  void place(int node, double px, double py) {
    pos_x(node) = px;
    pos_y(node) = py;
  }
};

// The settings block of the call: supervised with the response block and
// the supervised distance scale, or unsupervised without them, as the two
// by-pointer entry points fill it.
inline quillane::train::TrainingSettings settings(Training& t, bool supervised) {
  quillane::train::TrainingSettings s{};
  s.data = t.data.data();
  s.weights = t.weights.data();
  s.node_error = t.node_error.data();
  s.epochs = t.epochs;
  s.n_rows = t.n_rows;
  s.n_nodes = &t.n_nodes;
  s.learn_rate = t.learn_rate;
  s.hits = t.hits.data();
  s.rate_decay = &t.rate_decay;
  s.distrib_factor = t.distrib_factor;
  s.n_cols = t.n_cols;
  s.grow_threshold = &t.grow_threshold;
  s.node_pos = t.node_pos.data();
  s.radius = t.radius;
  s.max_nodes = t.max_nodes;
  s.progress = t.progress.data();
  s.progress_rows = t.progress_rows;
  s.topology = quillane::grid::topology_from_code(t.topology);
  s.phase = t.phase;
  s.response = supervised ? quillane::train::ResponseBlock{t.y_data.data(), t.y_cols,
                                                           t.y_weights.data()}
                          : quillane::train::ResponseBlock{nullptr, 0, nullptr};
  s.distance_scale = supervised ? quillane::train::supervised_distance_scale : 1.0;
  return s;
}

// Supervised and unsupervised training of the call through its settings.
inline test_host::Outcome train_xy(Training& t) {
  return settings_call::run_training(settings(t, true));
}
inline test_host::Outcome train_plain(Training& t) {
  return settings_call::run_training(settings(t, false));
}

// Equal values, NaN equal to NaN; reports the first few differences.
inline void expect_same(const std::vector<double>& actual, const std::vector<double>& expected,
                        const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  int reported = 0;
  for (size_t i = 0; i < actual.size() && reported < 5; ++i) {
    const bool same = (std::isnan(actual[i]) && std::isnan(expected[i])) || actual[i] == expected[i];
    if (!same) {
      ADD_FAILURE() << what << "[" << i << "]: " << actual[i] << " expected " << expected[i];
      ++reported;
    }
  }
}

// A uniform stream long enough for any run of the tests.
inline std::vector<double> uniform_stream(std::mt19937_64& rng, size_t count) {
  std::vector<double> values(count);
  for (double& u : values) u = static_cast<double>(rng() >> 11) * 0x1.0p-53;
  return values;
}

}  // namespace supervised

#endif
