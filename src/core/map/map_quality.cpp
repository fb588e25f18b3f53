#include "core/strict_fp.h"
#include "core/map/map_quality.h"

#include <cstddef>
#include <limits>

#include "core/grid/directions.h"
#include "core/map/node_distances.h"
#include "core/map/two_nearest.h"
#include "core/numeric/ieee_bits.h"

namespace quillane::map {
namespace {

TwoNearest two_nearest(const QualityInput& in, int row, double* distances) {
  node_distances(in.kernel, {in.data, in.n_rows}, row, {in.weights, in.n_nodes}, in.n_nodes,
                 in.n_cols, 1.0, distances);
  TwoNearest best;
  for (int j = 0; j < in.n_nodes; ++j) best.offer(j, distances[j]);
  return best;
}

}  // namespace

RowQuality row_quality(const QualityInput& in, int row, double* distances) {
  const grid::DirectionTable directions = grid::directions_of(in.topology);
  const double* px = in.node_pos;
  const double* py = in.node_pos + in.n_nodes;
  const TwoNearest best = two_nearest(in, row, distances);
  const bool not_adjacent =
      best.first >= 0 && best.second >= 0 &&
      !grid::adjacent(directions, px[best.first], py[best.first], px[best.second],
                      py[best.second]);
  return RowQuality{best.first_distance, not_adjacent};
}

double column_squares(const QualityInput& in, int c) {
  const double* column = in.data + static_cast<std::size_t>(c) * in.n_rows;
  double sum = 0.0;
  for (int r = 0; r < in.n_rows; ++r) sum += column[r];
  const double mean = sum / static_cast<double>(in.n_rows);
  double squares = 0.0;
  for (int r = 0; r < in.n_rows; ++r) {
    const double difference = column[r] - mean;
    squares += difference * difference;
  }
  return squares;
}

MapQuality quality_from_sums(const QualityInput& in, const QualitySums& sums) {
  const double rows = static_cast<double>(in.n_rows);
  MapQuality quality;
  quality.quantization_error = sums.distance_sum / rows;
  quality.mean_squared_distance = sums.squared_sum / rows;
  quality.topographic_error =
      in.n_nodes < 2 ? std::numeric_limits<double>::quiet_NaN() : sums.not_adjacent / rows;
  quality.variance_explained = variance_explained(sums.squared_sum, sums.total_squares);
  return quality;
}

double variance_explained(double squared_sum, double total_squares) {
  if (total_squares == 0.0) return std::numeric_limits<double>::quiet_NaN();
  return numeric::fixed_nan(1.0 - squared_sum / total_squares);
}

MapQuality map_quality(const QualityInput& in) {
  QualitySums sums{0.0, 0.0, 0.0, 0.0};
  for (int r = 0; r < in.n_rows; ++r) {
    sums.distance_sum += in.row_distance[r];
    const RowQuality row = row_quality(in, r, in.scratch);
    sums.squared_sum += row.squared_distance;
    if (row.not_adjacent) sums.not_adjacent += 1.0;
  }
  // Sum over the rows of the squared distance to the column means.
  for (int c = 0; c < in.n_cols; ++c) sums.total_squares += column_squares(in, c);
  return quality_from_sums(in, sums);
}

}  // namespace quillane::map
