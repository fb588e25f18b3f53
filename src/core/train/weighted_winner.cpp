#include "core/strict_fp.h"
#include "core/train/weighted_winner.h"

#include <cstddef>

#include "core/data/column_scaling.h"
#include "core/host_services.h"
#include "core/ieee_bits.h"
#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"

namespace quillane::train {
namespace {

// The expected squared distance between two rows of an n_rows x cols
// block, on the run's distance scale: twice the sum of the column
// variances, times scale^2. Writes each column's part to `terms`.
double expected_distance(const double* block, int n_rows, int cols, double scale, double* terms) {
  scaling::column_variances(block, n_rows, cols, terms);
  double expected = 0.0;
  for (int c = 0; c < cols; ++c) {
    terms[c] = (2.0 * terms[c]) * (scale * scale);
    expected += terms[c];
  }
  return expected;
}

// weight / expected; a block whose expected distance is 0 (every column
// constant) or not finite takes the weight alone.
double block_factor(double weight, double expected) {
  return numeric::is_finite(expected) && expected > 0.0 ? weight / expected : weight;
}

// The data part's factor for a row with missing cells: the weight over the
// expected distance of its observed columns.
double observed_data_factor(const TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  const WinnerWeighting& w = *state.weighting;
  double expected = 0.0;
  for (int c = 0; c < settings.n_cols; ++c) {
    if (!numeric::is_nan(settings.data[state.sample_row + c * settings.n_rows]))
      expected += w.column_terms[c];
  }
  return block_factor(w.weight, expected);
}

// The search's draws at ties, keeping the data distance of whichever node
// holds the lead.
struct DataDistanceOfWinner {
  const double* block_data;  // data distances of the block being scanned
  int block_first;           // its first node
  double winner_data = 0.0;
  map::DrawAtTies draws;

  void on_improvement(int node) { winner_data = block_data[node - block_first]; }
  bool on_tie(int node, int ties) {
    const bool takes_over = draws.on_tie(node, ties);
    if (takes_over) winner_data = block_data[node - block_first];
    return takes_over;
  }
};

}  // namespace

const WinnerWeighting* prepare_winner_weighting(WinnerWeighting& weighting,
                                                const TrainingSettings& settings) {
  if (settings.response.cols <= 0 || !(settings.supervision_weight < 1.0)) return nullptr;
  const double weight = settings.supervision_weight;
  const std::size_t cols = settings.n_cols > 0 ? static_cast<std::size_t>(settings.n_cols) : 0;
  const std::size_t y_cols = static_cast<std::size_t>(settings.response.cols);
  auto* terms = static_cast<double*>(host::transient_allocate((cols + y_cols) * sizeof(double)));
  const double data_expected = expected_distance(settings.data, settings.n_rows, settings.n_cols,
                                                 settings.distance_scale, terms);
  const double response_expected =
      expected_distance(settings.response.data, settings.n_rows, settings.response.cols,
                        settings.distance_scale, terms + cols);
  weighting.weight = weight;
  weighting.data_factor = block_factor(weight, data_expected);
  weighting.response_factor = block_factor(1.0 - weight, response_expected);
  weighting.column_terms = terms;
  return &weighting;
}

map::NearestNode weighted_sample_search(const TrainerState& state, int observed) {
  const TrainingSettings& settings = *state.settings;
  const WinnerWeighting& w = *state.weighting;
  const bool complete = observed == settings.n_cols;
  const double data_factor = complete ? w.data_factor : observed_data_factor(state);
  const double response_factor = w.response_factor;
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const map::BlockKernel block = map::block_kernel(state.kernel, settings.distance_scale != 1.0);
  const map::MatrixRows data{settings.data, settings.n_rows};
  const map::MatrixRows weights{settings.weights, settings.max_nodes};
  const double* x = settings.data + state.sample_row;
  const double* y = settings.response.data + state.sample_row;

  double data_sums[map::block_nodes];
  double response_sums[map::block_nodes];
  double combined[map::block_nodes];
  map::TieBandScan scan;
  DataDistanceOfWinner ties;
  ties.block_data = data_sums;
  for (int j = 0; j < state.nodes; j += map::block_nodes) {
    const int width = state.nodes - j < map::block_nodes ? state.nodes - j : map::block_nodes;
    double data_bound = 0.0;
    if (complete) {
      data_bound = block(x, settings.n_rows, settings.weights + j, settings.max_nodes, width,
                         settings.n_cols, settings.distance_scale, data_sums);
    } else {
      for (int k = 0; k < width; ++k) {
        data_sums[k] = map::masked_distance(data, state.sample_row, weights, j + k, settings.n_cols,
                                            settings.distance_scale);
      }
    }
    const double response_bound =
        block(y, settings.n_rows, settings.response.weights + j, settings.max_nodes, width,
              settings.response.cols, settings.distance_scale, response_sums);
    for (int k = 0; k < width; ++k) {
      combined[k] = data_sums[k] * data_factor + response_sums[k] * response_factor;
    }
    // Rounding keeps the order of non-negative terms, so the bounds
    // combine to a bound of the combined sums; a NaN bound (a zero factor
    // times a block without a finite sum) scans the block.
    double bound = data_bound * data_factor + response_bound * response_factor;
    if (numeric::is_nan(bound)) bound = 0.0;
    ties.block_first = j;
    map::scan_block(scan, combined, width, j, bound, ties);
  }
  return map::NearestNode{scan.node, ties.winner_data};
}

}  // namespace quillane::train
