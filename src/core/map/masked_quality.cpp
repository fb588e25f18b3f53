/*
 * Measures map quality in one pass over the rows, then passes over the columns for the variance.
 * Each row with an observed cell has its node distances written to the caller's scratch, is
 * reduced to its two nearest nodes and adds to running sums, which are divided by the number of
 * such rows. Scratch is overwritten row by row, so concurrent calls must not share it.
 */
#include "core/strict_fp.h"
#include "core/map/masked_quality.h"

#include <cstddef>
#include <limits>

#include "core/grid/directions.h"
#include "core/map/masked_search.h"
#include "core/map/node_distances.h"
#include "core/map/two_nearest.h"
#include "core/numeric/ieee_bits.h"

namespace quillane::map {
namespace {

// Squared distances of row `row` to every node over its observed columns.
void observed_distances(const QualityInput& in, int row, int observed, double* distances) {
  // Only a complete row can use the kernel, which sums over every column: one NaN cell would turn
  // each sum into NaN.
  if (observed == in.n_cols) {
    node_distances(in.kernel, {in.data, in.n_rows}, row, {in.weights, in.n_nodes}, in.n_nodes,
                   in.n_cols, 1.0, distances);
    return;
  }
  for (int j = 0; j < in.n_nodes; ++j) {
    double d = 0.0;
    for (int c = 0; c < in.n_cols; ++c) {
      const double x = in.data[row + static_cast<std::size_t>(c) * in.n_rows];
      if (numeric::is_nan(x)) continue;
      const double difference = x - in.weights[j + static_cast<std::size_t>(c) * in.n_nodes];
      d += difference * difference;
    }
    distances[j] = d;
  }
}

// A partly observed row's squared distance on the scale of a complete row.
double full_width(double d, int n_cols, int observed) {
  // With 2 of 5 columns observed, a d of 4 becomes 4 x 5 / 2 = 10. observed must be above 0. A
  // complete row returns d untouched, as multiplying and dividing could change its last bits.
  return observed == n_cols ? d : d * static_cast<double>(n_cols) / static_cast<double>(observed);
}

// Sum over the measured rows of the squared distance to the column means of
// the observed cells.
double total_squares(const QualityInput& in) {
  const MatrixRows rows{in.data, in.n_rows};
  double total = 0.0;
  for (int c = 0; c < in.n_cols; ++c) {
    const double* column = in.data + static_cast<std::size_t>(c) * in.n_rows;
    double sum = 0.0;
    int count = 0;
    for (int r = 0; r < in.n_rows; ++r) {
      if (numeric::is_nan(column[r])) continue;
      sum += column[r];
      ++count;
    }
    // A column with no observed cell has no mean, and 0 / 0 would make the total NaN.
    if (count == 0) continue;
    const double mean = sum / static_cast<double>(count);
    // Summed as map_quality() sums, column by column: complete data give
    // its bits.
    double squares = 0.0;
    for (int r = 0; r < in.n_rows; ++r) {
      if (numeric::is_nan(column[r])) continue;
      const double difference = column[r] - mean;
      // The factor belongs to the row, not the column, so the row's cells are counted here; the
      // count is at least 1 because this cell is observed.
      squares += full_width(difference * difference, in.n_cols,
                            observed_columns(rows, r, in.n_cols));
    }
    total += squares;
  }
  return total;
}

}  // namespace

MapQuality map_quality_with_missing(const QualityInput& in) {
  const grid::DirectionTable directions = grid::directions_of(in.topology);
  const double* px = in.node_pos;
  // Positions are stored column by column: the n_nodes x values, then the y values.
  const double* py = in.node_pos + in.n_nodes;
  const MatrixRows rows{in.data, in.n_rows};
  double distance_sum = 0.0;
  double squared_sum = 0.0;
  double not_adjacent = 0.0;
  int measured = 0;
  for (int r = 0; r < in.n_rows; ++r) {
    const int observed = observed_columns(rows, r, in.n_cols);
    // Skipped before row_distance is read, since the mapping stores NaN for a blank row and that
    // would spoil the sum.
    if (observed == 0) continue;
    ++measured;
    distance_sum += in.row_distance[r];
    observed_distances(in, r, observed, in.scratch);
    TwoNearest best;
    for (int j = 0; j < in.n_nodes; ++j) best.offer(j, in.scratch[j]);
    squared_sum += full_width(best.first_distance, in.n_cols, observed);
    // The index tests come first so that a missing second node never indexes the positions.
    if (best.first >= 0 && best.second >= 0 &&
        !grid::adjacent(directions, px[best.first], py[best.first], px[best.second],
                        py[best.second])) {
      not_adjacent += 1.0;
    }
  }
  const double count = static_cast<double>(measured);
  MapQuality quality;
  if (measured == 0) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    quality.quantization_error = none;
    quality.mean_squared_distance = none;
    quality.topographic_error = none;
    quality.variance_explained = none;
    return quality;
  }
  quality.quantization_error = distance_sum / count;
  quality.mean_squared_distance = squared_sum / count;
  // With one node no pair was ever compared, and the 0 left in not_adjacent would read as a
  // perfect map.
  quality.topographic_error =
      in.n_nodes < 2 ? std::numeric_limits<double>::quiet_NaN() : not_adjacent / count;
  quality.variance_explained = variance_explained(squared_sum, total_squares(in));
  return quality;
}

}  // namespace quillane::map
