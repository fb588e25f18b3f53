#include "core/strict_fp.h"
#include "core/map/nearest_node.h"

#include "core/map/node_distances.h"
#include "core/map/tie_band_scan.h"

namespace quillane::map {

// The nodes are taken in blocks (node_distances.h): the kernel writes a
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

}  // namespace quillane::map
