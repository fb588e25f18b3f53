#include "core/strict_fp.h"
#include "core/map/nearest_node.h"

#include <limits>

#include "core/host_services.h"
#include "core/map/node_distances.h"

namespace quillane::map {
namespace {

// The nodes are taken in blocks (node_distances.h): the kernel writes a
// block's distance sums into a buffer on the stack, and the tie-band scan
// runs over them in node order.

struct Scan {
  int node;
  double reference;
  int ties;
};

// Whether any of four sums reaches the limit; the tests are evaluated
// without branches between them.
bool any_reaches(const double* sums, double limit) {
  return (sums[0] <= limit) | (sums[1] <= limit) | (sums[2] <= limit) | (sums[3] <= limit);
}

// The tie-band rule over `count` sums in node order, the first of them node
// `first`. The state lives in locals. The limit moves only at a candidate, so
// a group of four none of whose sums reaches the limit it starts with holds
// no candidate and is passed over with one branch.
void scan_nodes(Scan& scan, const double* sums, int count, int first) {
  int node = scan.node;
  double reference = scan.reference;
  int ties = scan.ties;
  double limit = reference * 1.0001;
  for (int g = 0; g < count; g += 4) {
    const int end = count - g < 4 ? count : g + 4;
    if (end - g == 4 && !any_reaches(sums + g, limit)) continue;
    for (int k = g; k < end; ++k) {
      const double d = sums[k];
      // A NaN distance fails this test and is passed over.
      if (!(d <= limit)) continue;
      if (d < reference * 0.9999) {
        node = first + k;
        ties = 0;
      } else {
        ties += 1;
        const double u = host::uniform();
        if (static_cast<double>(ties) * u < 1.0) node = first + k;
      }
      reference = d;
      limit = reference * 1.0001;
    }
  }
  scan = Scan{node, reference, ties};
}

// The scan of a block whose distances that are not NaN are all at least
// `bound`. When the bound lies above the limit, no distance of the block
// reaches it and the block holds no candidate, so it is passed over at
// once: once the search has found a near node, that is most blocks.
void scan_block(Scan& scan, const double* sums, int count, int first, double bound) {
  if (bound <= scan.reference * 1.0001) scan_nodes(scan, sums, count, first);
}

}  // namespace

NearestNode find_nearest_node(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                              int n_cols, double scale, DistanceKernel kernel) {
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const BlockKernel block = block_kernel(kernel, scale != 1.0);
  const double* x = data.values + row;
  Scan scan{-1, std::numeric_limits<double>::infinity(), 0};
  double sums[block_nodes];
  for (int j = 0; j < n_nodes; j += block_nodes) {
    const int width = n_nodes - j < block_nodes ? n_nodes - j : block_nodes;
    const double bound =
        block(x, data.ld, weights.values + j, weights.ld, width, n_cols, scale, sums);
    scan_block(scan, sums, width, j, bound);
  }
  return NearestNode{scan.node, scan.reference};
}

}  // namespace quillane::map
