#include "core/strict_fp.h"
#include "core/map/nearest_node.h"

#include <limits>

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
  for (int c = 0; c < n_cols; ++c) observed += !numeric::is_nan(data.values[row + c * data.ld]);
  return observed;
}

NearestNode find_nearest_node_masked(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                                     int n_cols, double scale) {
  NearestNode nearest{-1, std::numeric_limits<double>::infinity()};
  if (observed_columns(data, row, n_cols) == 0) return nearest;
  int ties = 0;
  for (int j = 0; j < n_nodes; ++j) {
    double d = 0.0;
    for (int c = 0; c < n_cols; ++c) {
      const double x = data.values[row + c * data.ld];
      if (numeric::is_nan(x)) continue;
      const double difference = (x - weights.values[j + c * weights.ld]) * scale;
      d += difference * difference;
    }
    // The tie band of the complete rows' search: a NaN distance fails the
    // candidate test and is passed over.
    if (!(d <= nearest.reference * 1.0001)) continue;
    if (d < nearest.reference * 0.9999) {
      nearest.node = j;
      ties = 0;
    } else {
      ties += 1;
      const double u = host::uniform();
      if (static_cast<double>(ties) * u < 1.0) nearest.node = j;
    }
    nearest.reference = d;
  }
  return nearest;
}

}  // namespace quillane::map
