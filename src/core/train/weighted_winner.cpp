#include "core/strict_fp.h"
#include "core/train/weighted_winner.h"

#include <cstddef>
#include <limits>

#include "core/column_major.h"
#include "core/data/column_statistics.h"
#include "core/host_services.h"
#include "core/transient_memory.h"
#include "core/ieee_bits.h"
#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"
#include "core/train/parallel_scan.h"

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
    const double x = settings.data[cell_index(state.sample_row, c, settings.n_rows)];
    if (!numeric::is_nan(x)) expected += w.column_terms[c];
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
  double* terms = host::transient_array<double>(cols + y_cols);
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

namespace {

// One sample's weighted distance pass, as a block pass of the search.
struct WeightedRow {
  const TrainingSettings* settings;
  int row;
  bool complete;  // no missing data cell
  double data_factor;
  double response_factor;
  map::BlockKernel block;
};

// The data sums of a block into `data`; returns a lower bound of those that
// are not NaN.
double data_block(const WeightedRow& r, int first, int width, double* data) {
  const TrainingSettings& settings = *r.settings;
  if (r.complete) {
    return r.block(settings.data + r.row, settings.n_rows, settings.weights + first,
                   settings.max_nodes, width, settings.n_cols, settings.distance_scale, data);
  }
  for (int k = 0; k < width; ++k) {
    data[k] = map::observed_squared_distance({settings.data, settings.n_rows}, r.row,
                                             {settings.weights, settings.max_nodes}, first + k,
                                             settings.n_cols, settings.distance_scale);
  }
  return 0.0;
}

// The combined sums of a block, whose data sums (`data`, bound `data_bound`)
// are known, into `combined`; returns a lower bound of them.
double combined_block(const WeightedRow& r, int first, int width, const double* data,
                      double data_bound, double* combined) {
  const TrainingSettings& settings = *r.settings;
  double response[map::block_nodes];
  const double response_bound =
      r.block(settings.response.data + r.row, settings.n_rows, settings.response.weights + first,
              settings.max_nodes, width, settings.response.cols, settings.distance_scale,
              response);
  for (int k = 0; k < width; ++k) {
    combined[k] = data[k] * r.data_factor + response[k] * r.response_factor;
  }
  // Rounding keeps the order of non-negative terms, so the bounds combine
  // to a bound of the combined sums; a NaN bound (a zero factor times a
  // block without a finite sum) scans the block.
  const double bound = data_bound * r.data_factor + response_bound * r.response_factor;
  return numeric::is_nan(bound) ? 0.0 : bound;
}

// Both, as a block pass of the split search.
double weighted_block(const void* context, int first, int width, double* combined,
                      double* data) {
  const WeightedRow& r = *static_cast<const WeightedRow*>(context);
  return combined_block(r, first, width, data, data_block(r, first, width, data), combined);
}

}  // namespace

map::NearestNode weighted_sample_search(const TrainerState& state, int observed) {
  const TrainingSettings& settings = *state.settings;
  const WinnerWeighting& w = *state.weighting;
  const bool complete = observed == settings.n_cols;
  // A row with nothing observed has no winner, as with the data alone.
  if (observed == 0 && settings.n_cols > 0) {
    return map::NearestNode{-1, std::numeric_limits<double>::infinity()};
  }
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const WeightedRow pass{&settings,
                         state.sample_row,
                         complete,
                         complete ? w.data_factor : observed_data_factor(state),
                         w.response_factor,
                         map::block_kernel(state.kernel, settings.distance_scale != 1.0)};
  map::TieBandScan scan;
  DataDistanceOfWinner ties;
  SplitSums split;
  if (split_block_pass(state.scan, state.nodes, &weighted_block, &pass, true, split)) {
    for (int j = 0, b = 0; j < state.nodes; j += map::block_nodes, ++b) {
      const int width = state.nodes - j < map::block_nodes ? state.nodes - j : map::block_nodes;
      ties.block_data = split.kept + j;
      ties.block_first = j;
      map::scan_block(scan, split.sums + j, width, j, split.bounds[b * split.bound_step], ties);
    }
    return map::NearestNode{scan.node, ties.winner_data};
  }
  double combined[map::block_nodes];
  double data[map::block_nodes];
  ties.block_data = data;
  for (int j = 0; j < state.nodes; j += map::block_nodes) {
    const int width = state.nodes - j < map::block_nodes ? state.nodes - j : map::block_nodes;
    const double data_bound = data_block(pass, j, width, data);
    // The response part adds to the data part and never takes from it: a
    // block whose weighted data bound lies above the band holds no
    // candidate, and its response sums are not needed.
    if (data_bound * pass.data_factor > scan.reference * map::tie_band_upper) continue;
    const double bound = combined_block(pass, j, width, data, data_bound, combined);
    ties.block_first = j;
    map::scan_block(scan, combined, width, j, bound, ties);
  }
  return map::NearestNode{scan.node, ties.winner_data};
}

}  // namespace quillane::train
