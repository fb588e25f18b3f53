// The supervised winner chosen on the data and the response together, the
// straightforward way: for every node in index order its data distance and
// its response distance, each divided by its block's expected distance
// between two training rows and weighted, summed, and put to the tie band.
#include "core/strict_fp.h"
#include "oracle/oracle.h"

#include <cmath>
#include <limits>

#include "core/host_services.h"
#include "core/transient_memory.h"

namespace oracle {
namespace {

// The sample variance of the non-missing cells of one column: the mean in
// row order, then the squared deviations from it in row order, over
// count - 1; 0 with fewer than two cells.
double column_variance(const double* column, int n_rows) {
  double sum = 0.0;
  int count = 0;
  for (int r = 0; r < n_rows; ++r) {
    if (std::isnan(column[r])) continue;
    sum += column[r];
    ++count;
  }
  if (count < 2) return 0.0;
  const double mean = sum / static_cast<double>(count);
  double squares = 0.0;
  for (int r = 0; r < n_rows; ++r) {
    if (std::isnan(column[r])) continue;
    squares += (column[r] - mean) * (column[r] - mean);
  }
  return squares / static_cast<double>(count - 1);
}

// Each column's part of the expected squared distance between two rows,
// 2 x variance x scale^2, into `terms`; returns their sum in column order.
double expected_distance(const double* block, int n_rows, int cols, double scale,
                         double* terms) {
  double expected = 0.0;
  for (int c = 0; c < cols; ++c) {
    // No rows (a count below 1 included) give no variance, and no column
    // pointer is formed.
    const double variance =
        n_rows > 0 ? column_variance(block + static_cast<std::size_t>(c) * n_rows, n_rows) : 0.0;
    terms[c] = (2.0 * variance) * (scale * scale);
    expected += terms[c];
  }
  return expected;
}

// weight / expected, or the weight alone where the expected distance is 0
// or not finite.
double factor(double weight, double expected) {
  return std::isfinite(expected) && expected > 0.0 ? weight / expected : weight;
}

}  // namespace

void prepare_weighting(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  state.weighted = a.response.cols > 0 && a.supervision_weight < 1.0;
  if (!state.weighted) return;
  const int cols = a.n_cols > 0 ? a.n_cols : 0;
  double* terms = host::transient_array<double>(static_cast<std::size_t>(cols + a.response.cols));
  const double w = a.supervision_weight;
  state.data_factor = factor(w, expected_distance(a.data, a.n_rows, a.n_cols, a.distance_scale,
                                                  terms));
  state.response_factor =
      factor(1.0 - w, expected_distance(a.response.data, a.n_rows, a.response.cols,
                                        a.distance_scale, terms + cols));
  state.column_terms = terms;
}

NearestNode find_weighted_winner(const TrainerState& state, int observed) {
  const TrainingSettings& a = *state.args;
  const int row = state.sample_row;
  NearestNode nearest{-1, std::numeric_limits<double>::infinity()};
  if (observed == 0 && a.n_cols > 0) return nearest;
  // A row with missing cells weighs its data part by the expected distance
  // of its observed columns.
  double data_factor = state.data_factor;
  if (observed != a.n_cols) {
    double expected = 0.0;
    for (int c = 0; c < a.n_cols; ++c) {
      if (!std::isnan(a.data[row + c * a.n_rows])) expected += state.column_terms[c];
    }
    data_factor = factor(a.supervision_weight, expected);
  }
  double reference = std::numeric_limits<double>::infinity();
  double winner_data = 0.0;
  int ties = 0;
  for (int j = 0; j < state.nodes; ++j) {
    double dx = 0.0;
    for (int c = 0; c < a.n_cols; ++c) {
      const double x = a.data[row + c * a.n_rows];
      if (a.masked_missing && std::isnan(x)) continue;
      const double difference = (x - a.weights[j + c * a.max_nodes]) * a.distance_scale;
      dx += difference * difference;
    }
    double dy = 0.0;
    for (int c = 0; c < a.response.cols; ++c) {
      const double difference =
          (a.response.data[row + c * a.n_rows] - a.response.weights[j + c * a.max_nodes]) *
          a.distance_scale;
      dy += difference * difference;
    }
    const double d = dx * data_factor + dy * state.response_factor;
    if (!(d <= reference * 1.0001)) continue;
    if (d < reference * 0.9999) {
      nearest.node = j;
      winner_data = dx;
      ties = 0;
    } else {
      ties += 1;
      const double u = host::uniform();
      if (static_cast<double>(ties) * u < 1.0) {
        nearest.node = j;
        winner_data = dx;
      }
    }
    reference = d;
  }
  // What the trainer gathers is the winner's data distance.
  nearest.reference = winner_data;
  return nearest;
}

}  // namespace oracle
