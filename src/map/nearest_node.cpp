#include "host/strict_fp.h"
#include "map/nearest_node.h"

#include <cstddef>
#include <limits>
#include <type_traits>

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

template <bool scaled>
double squared_term(double x, double w, double scale) {
  double difference = x - w;
  if (scaled) difference = difference * scale;
  return difference * difference;
}

// Squared distances of `width` consecutive nodes. Four columns go through
// the block per pass, each sum taking them one after the other, so that a
// pass has enough independent work to keep the vector units busy.
template <int width, bool scaled>
void block_distances(const double* row, std::ptrdiff_t row_step, const double* block,
                     std::ptrdiff_t column_step, int n_cols, double scale,
                     double* __restrict sums) {
  for (int k = 0; k < width; ++k) sums[k] = 0.0;
  int c = 0;
  for (; n_cols - c >= 4; c += 4) {
    const double x0 = row[c * row_step];
    const double x1 = row[(c + 1) * row_step];
    const double x2 = row[(c + 2) * row_step];
    const double x3 = row[(c + 3) * row_step];
    const double* w0 = block + c * column_step;
    const double* w1 = w0 + column_step;
    const double* w2 = w1 + column_step;
    const double* w3 = w2 + column_step;
    for (int k = 0; k < width; ++k) {
      double sum = sums[k];
      sum += squared_term<scaled>(x0, w0[k], scale);
      sum += squared_term<scaled>(x1, w1[k], scale);
      sum += squared_term<scaled>(x2, w2[k], scale);
      sum += squared_term<scaled>(x3, w3[k], scale);
      sums[k] = sum;
    }
  }
  for (; c < n_cols; ++c) {
    const double x = row[c * row_step];
    const double* w = block + c * column_step;
    for (int k = 0; k < width; ++k) sums[k] += squared_term<scaled>(x, w[k], scale);
  }
}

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
