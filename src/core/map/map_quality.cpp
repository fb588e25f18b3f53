#include "core/strict_fp.h"
#include "core/map/map_quality.h"

#include <cstddef>
#include <limits>

#include "core/grid/directions.h"
#include "core/map/block_distances.h"

namespace quillane::map {
namespace {

constexpr int block = 8;

struct TwoNearest {
  int first = -1;
  double first_distance = std::numeric_limits<double>::infinity();
  int second = -1;
  double second_distance = std::numeric_limits<double>::infinity();

  void offer(int node, double d) {
    if (d < first_distance) {
      second = first;
      second_distance = first_distance;
      first = node;
      first_distance = d;
    } else if (d < second_distance) {
      second = node;
      second_distance = d;
    }
  }
};

TwoNearest two_nearest(const QualityInput& in, int row) {
  TwoNearest best;
  const double* x = in.data + row;
  double sums[block];
  int j = 0;
  for (; in.n_nodes - j >= block; j += block) {
    block_distances<block, false>(x, in.n_rows, in.weights + j, in.n_nodes, in.n_cols, 1.0,
                                  sums);
    for (int k = 0; k < block; ++k) best.offer(j + k, sums[k]);
  }
  for (; j < in.n_nodes; ++j) {
    block_distances<1, false>(x, in.n_rows, in.weights + j, in.n_nodes, in.n_cols, 1.0, sums);
    best.offer(j, sums[0]);
  }
  return best;
}

// Sum over the rows of the squared distance to the column means.
double total_squares(const QualityInput& in) {
  double total = 0.0;
  for (int c = 0; c < in.n_cols; ++c) {
    const double* column = in.data + static_cast<std::size_t>(c) * in.n_rows;
    double sum = 0.0;
    for (int r = 0; r < in.n_rows; ++r) sum += column[r];
    const double mean = sum / static_cast<double>(in.n_rows);
    double squares = 0.0;
    for (int r = 0; r < in.n_rows; ++r) {
      const double difference = column[r] - mean;
      squares += difference * difference;
    }
    total += squares;
  }
  return total;
}

}  // namespace

MapQuality map_quality(const QualityInput& in) {
  const grid::DirectionTable directions = grid::directions_of(in.topology);
  const double* px = in.node_pos;
  const double* py = in.node_pos + in.n_nodes;
  double distance_sum = 0.0;
  double squared_sum = 0.0;
  double not_adjacent = 0.0;
  for (int r = 0; r < in.n_rows; ++r) {
    distance_sum += in.row_distance[r];
    const TwoNearest best = two_nearest(in, r);
    squared_sum += best.first_distance;
    if (best.first >= 0 && best.second >= 0 &&
        !grid::adjacent(directions, px[best.first], py[best.first], px[best.second],
                        py[best.second])) {
      not_adjacent += 1.0;
    }
  }
  const double rows = static_cast<double>(in.n_rows);
  MapQuality quality;
  quality.quantization_error = distance_sum / rows;
  quality.mean_squared_distance = squared_sum / rows;
  quality.topographic_error =
      in.n_nodes < 2 ? std::numeric_limits<double>::quiet_NaN() : not_adjacent / rows;
  quality.variance_explained = 1.0 - squared_sum / total_squares(in);
  return quality;
}

}  // namespace quillane::map
