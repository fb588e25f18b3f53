#include "core/strict_fp.h"
#include "core/map/nearest_node.h"

#include <cstddef>
#include <limits>
#include <type_traits>

#include "core/host_services.h"
#include "core/map/block_distances.h"

namespace quillane::map {
namespace {

// Nodes are taken in blocks whose distance sums live on the stack
// (map/block_distances.h): wide blocks first, then narrow ones, then single
// nodes, and the tie-band scan runs over each block's sums in node order.
constexpr int wide_block = 64;
constexpr int narrow_block = 8;

struct Scan {
  int node;
  double reference;
  int ties;
};

// Whether any of the sums reaches the limit; the four tests are evaluated
// without branches between them.
bool reaches(const double* sums, double limit, std::integral_constant<int, 4>) {
  return (sums[0] <= limit) | (sums[1] <= limit) | (sums[2] <= limit) | (sums[3] <= limit);
}
bool reaches(const double* sums, double limit, std::integral_constant<int, 1>) {
  return sums[0] <= limit;
}

// The tie-band rule over the sums of one block, in node order. The state
// lives in locals for the block. Nodes are looked at in groups: the limit
// moves only at a candidate, so a group none of whose sums reaches the limit
// it starts with holds no candidate and is passed over with one branch.
template <int width>
void scan_block(Scan& scan, const double* sums, int first) {
  constexpr int group = width % 4 == 0 ? 4 : 1;
  int node = scan.node;
  double reference = scan.reference;
  int ties = scan.ties;
  double limit = reference * 1.0001;
  for (int g = 0; g < width; g += group) {
    if (!reaches(sums + g, limit, std::integral_constant<int, group>{})) continue;
    for (int k = g; k < g + group; ++k) {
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
