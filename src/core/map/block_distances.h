// Squared distances of one data row to a block of consecutive nodes, the
// kernel of every nearest-node search.
//
// For each column the squared differences of the whole block are added to
// the block's sums, so each node's sum still starts at 0.0 and runs in
// ascending column order, exactly as a node-by-node loop sums it. The loop
// over the block is contiguous in memory (the weights are column-major) and
// of fixed length, which lets the compiler vectorise it across nodes at the
// optimisation level R builds with, without any -march flag. Lanes never
// meet, so the vector width changes no bit; only a fused multiply-add could,
// and strict_fp.h rules that out.
#ifndef QUILLANE_CORE_MAP_BLOCK_DISTANCES_H
#define QUILLANE_CORE_MAP_BLOCK_DISTANCES_H

#include "core/strict_fp.h"

#include <cstddef>

namespace quillane::map {

template <bool scaled>
inline double squared_term(double x, double w, double scale) {
  double difference = x - w;
  if (scaled) difference = difference * scale;
  return difference * difference;
}

// Squared distances of `width` consecutive nodes starting at `block` (the
// weight of node k in column c at block[k + c * column_step]) to the row
// whose column c is row[c * row_step]; with `scaled`, each difference is
// multiplied by `scale` before it is squared. Four columns go through the
// block per pass, each sum taking them one after the other, so that a pass
// has enough independent work to keep the vector units busy.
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

}  // namespace quillane::map

#endif
