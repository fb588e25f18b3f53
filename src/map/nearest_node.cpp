#include "host/strict_fp.h"
#include "map/nearest_node.h"

#include <cstddef>
#include <limits>

#include "host/host_services.h"

namespace quillane::map {
namespace {

// Nodes are taken in blocks whose distance sums live on the stack. For each
// column the squared differences of the whole block are added to the block's
// sums, so each node's sum still starts at 0.0 and runs in ascending column
// order; the loop over the block is contiguous in memory and of fixed
// length, which lets the compiler vectorise it across nodes at any
// optimisation level that vectorises at all. Lanes never meet, so the width
// of the vectors changes no bit.
constexpr int wide_block = 64;
constexpr int narrow_block = 8;

struct Scan {
  int node;
  double reference;
  int ties;
};

template <int width, bool scaled>
void block_distances(const double* row, std::ptrdiff_t row_step, const double* block,
                     std::ptrdiff_t column_step, int n_cols, double scale, double* sums) {
  for (int k = 0; k < width; ++k) sums[k] = 0.0;
  for (int c = 0; c < n_cols; ++c) {
    const double x = row[c * row_step];
    const double* w = block + c * column_step;
    for (int k = 0; k < width; ++k) {
      double difference = x - w[k];
      if (scaled) difference = difference * scale;
      sums[k] += difference * difference;
    }
  }
}

// The tie-band rule over the sums of one block, in node order.
template <int width>
void scan_block(Scan& scan, const double* sums, int first) {
  for (int k = 0; k < width; ++k) {
    const double d = sums[k];
    // A NaN distance fails this test and is passed over.
    if (!(d <= scan.reference * 1.0001)) continue;
    if (d < scan.reference * 0.9999) {
      scan.node = first + k;
      scan.ties = 0;
    } else {
      scan.ties += 1;
      const double u = host::uniform();
      if (static_cast<double>(scan.ties) * u < 1.0) scan.node = first + k;
    }
    scan.reference = d;
  }
}

template <int width, bool scaled>
int scan_blocks(Scan& scan, int j, const double* row, std::ptrdiff_t row_step,
                const double* weights, std::ptrdiff_t column_step, int n_nodes, int n_cols,
                double scale) {
  double sums[width];
  for (; n_nodes - j >= width; j += width) {
    block_distances<width, scaled>(row, row_step, weights + j, column_step, n_cols, scale, sums);
    scan_block<width>(scan, sums, j);
  }
  return j;
}

template <bool scaled>
NearestNode search(MatrixRows data, int row, MatrixRows weights, int n_nodes, int n_cols,
                   double scale) {
  Scan scan{-1, std::numeric_limits<double>::infinity(), 0};
  const double* x = data.values + row;
  const std::ptrdiff_t row_step = data.ld;
  const std::ptrdiff_t column_step = weights.ld;
  int j = 0;
  j = scan_blocks<wide_block, scaled>(scan, j, x, row_step, weights.values, column_step, n_nodes,
                                      n_cols, scale);
  j = scan_blocks<narrow_block, scaled>(scan, j, x, row_step, weights.values, column_step,
                                        n_nodes, n_cols, scale);
  scan_blocks<1, scaled>(scan, j, x, row_step, weights.values, column_step, n_nodes, n_cols,
                         scale);
  return NearestNode{scan.node, scan.reference};
}

}  // namespace

NearestNode find_nearest_node(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                              int n_cols, double scale) {
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  if (scale == 1.0) return search<false>(data, row, weights, n_nodes, n_cols, scale);
  return search<true>(data, row, weights, n_nodes, n_cols, scale);
}

}  // namespace quillane::map
