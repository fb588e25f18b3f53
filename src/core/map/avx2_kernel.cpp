// The AVX2 distance kernel (declared in block_kernels.h), in a source of its
// own so that the intrinsics and target attributes stay apart from the rest
// of the kernel code. Compiled with the baseline instruction set like every
// other source: only the functions marked for AVX2 use it, so nothing runs
// AVX2 code unless the search chose this kernel, and the shared inline
// functions called here (block_kernels.h) keep their baseline out-of-line
// copies. The target adds AVX2 alone, not FMA, and strict_fp.h keeps every
// multiply and add apart even where a command line enables FMA.
#include "core/strict_fp.h"
#include "core/map/block_kernels.h"

#if QUILLANE_AVX2_KERNEL

#include <immintrin.h>

#include <limits>

namespace quillane::map {
namespace {

// Nodes per register. A group of sixteen nodes keeps its sums in four
// registers: four independent chains of additions per column, enough to keep
// the adders busy, with registers to spare for the weights.
constexpr int lanes = 4;

// The lesser of a sum and the least so far; a NaN sum leaves it as it is.
inline double least_sum(double sum, double least) { return sum < least ? sum : least; }

template <bool scaled>
__attribute__((target("avx2"))) inline __m256d squared_terms(__m256d x, const double* w,
                                                             __m256d scale) {
  __m256d difference = _mm256_sub_pd(x, _mm256_loadu_pd(w));
  if (scaled) difference = _mm256_mul_pd(difference, scale);
  return _mm256_mul_pd(difference, difference);
}

// Squared distances of registers x lanes consecutive nodes, each register's
// sums kept in a register across all columns. Each lane of `least` becomes
// the least of it and that lane's sums that are not NaN (a NaN operand of
// the minimum yields its second operand).
template <int registers, bool scaled>
__attribute__((target("avx2"))) inline void group_distances(const double* row,
                                                            std::ptrdiff_t row_step,
                                                            const double* nodes,
                                                            std::ptrdiff_t column_step, int n_cols,
                                                            double scale, double* sums,
                                                            __m256d& least) {
  const __m256d scales = _mm256_set1_pd(scale);
  __m256d accumulators[registers];
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) accumulators[a] = _mm256_setzero_pd();
  for (int c = 0; c < n_cols; ++c) {
    const __m256d x = _mm256_set1_pd(row[c * row_step]);
    const double* w = nodes + c * column_step;
    QUILLANE_UNROLL_FULLY
    for (int a = 0; a < registers; ++a) {
      accumulators[a] =
          _mm256_add_pd(accumulators[a], squared_terms<scaled>(x, w + a * lanes, scales));
    }
  }
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) {
    _mm256_storeu_pd(sums + a * lanes, accumulators[a]);
    least = _mm256_min_pd(accumulators[a], least);
  }
}

// Groups of sixteen nodes, then of four, then single nodes.
template <bool scaled>
__attribute__((target("avx2"))) inline double block_distances(const double* row,
                                                              std::ptrdiff_t row_step,
                                                              const double* nodes,
                                                              std::ptrdiff_t column_step,
                                                              int width, int n_cols, double scale,
                                                              double* sums) {
  __m256d least_lanes = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  int k = 0;
  for (; width - k >= 4 * lanes; k += 4 * lanes) {
    group_distances<4, scaled>(row, row_step, nodes + k, column_step, n_cols, scale, sums + k,
                               least_lanes);
  }
  for (; width - k >= lanes; k += lanes) {
    group_distances<1, scaled>(row, row_step, nodes + k, column_step, n_cols, scale, sums + k,
                               least_lanes);
  }
  alignas(32) double least[lanes];
  _mm256_store_pd(least, least_lanes);
  double block_least = least[0];
  for (int lane = 1; lane < lanes; ++lane) block_least = least_sum(least[lane], block_least);
  for (; k < width; ++k) {
    portable_group_distances<1, scaled>(row, row_step, nodes + k, column_step, n_cols, scale,
                                        sums + k);
    block_least = least_sum(sums[k], block_least);
  }
  return block_least;
}

}  // namespace

__attribute__((target("avx2"))) double avx2_block_distances(const double* row,
                                                            std::ptrdiff_t row_step,
                                                            const double* nodes,
                                                            std::ptrdiff_t column_step, int width,
                                                            int n_cols, double scale,
                                                            double* sums) {
  return block_distances<false>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
}

__attribute__((target("avx2"))) double avx2_block_distances_scaled(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums) {
  return block_distances<true>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
}

}  // namespace quillane::map

#endif
