#include "core/strict_fp.h"
#include "core/map/nearest_node.h"

#include <cstddef>
#include <limits>

#include "core/column_major.h"
#include "core/host_services.h"
#include "core/ieee_bits.h"

namespace quillane::map {

// The nodes are taken in blocks (distance_kernel.h): the kernel writes a
// block's distance sums into a buffer on the stack, and the tie-band scan
// runs over them in node order, drawing at every tie.

NearestNode find_nearest_node(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                              int n_cols, double scale, DistanceKernel kernel) {
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const BlockKernel block = block_kernel(kernel, scale != 1.0);
  const double* x = data.values + row;
  TieBandScan scan;
  DrawAtTies draws;
  double sums[block_nodes];
  for (int j = 0; j < n_nodes; j += block_nodes) {
    const int width = n_nodes - j < block_nodes ? n_nodes - j : block_nodes;
    const double bound =
        block(x, data.ld, weights.values + j, weights.ld, width, n_cols, scale, sums);
    scan_block(scan, sums, width, j, bound, draws);
  }
  return NearestNode{scan.node, scan.reference};
}

int observed_columns(MatrixRows data, int row, int n_cols) {
  int observed = 0;
  for (int c = 0; c < n_cols; ++c) observed += !numeric::is_nan(data.values[cell_index(row, c, data.ld)]);
  return observed;
}

double observed_squared_distance(MatrixRows data, int row, MatrixRows weights, int node,
                                 int n_cols, double scale) {
  double d = 0.0;
  for (int c = 0; c < n_cols; ++c) {
    const double x = data.values[row + static_cast<std::size_t>(c) * data.ld];
    if (numeric::is_nan(x)) continue;
    const double w = weights.values[node + static_cast<std::size_t>(c) * weights.ld];
    const double difference = (x - w) * scale;
    d += difference * difference;
  }
  return d;
}

double full_width_distance(double d, int n_cols, int observed) {
  return observed == n_cols ? d : d * static_cast<double>(n_cols) / static_cast<double>(observed);
}

NearestNode find_nearest_node_masked(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                                     int n_cols, double scale) {
  NearestNode nearest{-1, std::numeric_limits<double>::infinity()};
  if (observed_columns(data, row, n_cols) == 0) return nearest;
  int ties = 0;
  for (int j = 0; j < n_nodes; ++j) {
    const double d = observed_squared_distance(data, row, weights, j, n_cols, scale);
    // The tie band of the complete rows' search: a NaN distance fails the
    // candidate test and is passed over.
    if (!(d <= nearest.reference * tie_band_upper)) continue;
    if (d < nearest.reference * tie_band_lower) {
      nearest.node = j;
      ties = 0;
    } else {
      ties += 1;
      if (tie_takes_over(ties, host::uniform())) nearest.node = j;
    }
    nearest.reference = d;
  }
  return nearest;
}

}  // namespace quillane::map
