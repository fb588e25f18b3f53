#include "core/strict_fp.h"
#include "core/map/node_distances.h"

#include "core/map/avx2_kernel.h"
#include "core/map/portable_kernel.h"

namespace quillane::map {
namespace {

// The portable kernel returns 0.0, a lower bound of any sum: finding the
// least sum without vector instructions would cost more than the scan it
// could save.
template <bool scaled>
double portable_block(const double* row, std::ptrdiff_t row_step, const double* nodes,
                      std::ptrdiff_t column_step, int width, int n_cols, double scale,
                      double* sums) {
  portable_block_distances<scaled>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
  return 0.0;
}

}  // namespace

BlockKernel block_kernel(DistanceKernel kernel, bool scaled) {
#if QUILLANE_AVX2_KERNEL
  if (kernel == DistanceKernel::avx2) {
    return scaled ? &avx2_block_distances_scaled : &avx2_block_distances;
  }
#else
  (void)kernel;
#endif
  return scaled ? &portable_block<true> : &portable_block<false>;
}

void node_distances(DistanceKernel kernel, MatrixRows data, int row, MatrixRows weights,
                    int n_nodes, int n_cols, double scale, double* distances) {
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const BlockKernel block = block_kernel(kernel, scale != 1.0);
  for (int j = 0; j < n_nodes; j += block_nodes) {
    const int width = n_nodes - j < block_nodes ? n_nodes - j : block_nodes;
    block(data.values + row, data.ld, weights.values + j, weights.ld, width, n_cols, scale,
          distances + j);
  }
}

}  // namespace quillane::map
