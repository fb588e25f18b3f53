// The AVX-512 distance kernel (declared in block_kernels.h): the sums of the
// AVX2 kernel with eight nodes per 512-bit register, which halves the
// instructions of every distance on CPUs that run 512-bit vectors at full
// width. In a source of its own for its target attributes, like the AVX2
// kernel. The target adds AVX-512F alone; strict_fp.h keeps every multiply
// and add apart (clang's AVX-512F target allows FMA, so the pragma matters
// here), and lanes never meet, so the sums have the bits of every other
// kernel.
#include "core/strict_fp.h"
#include "core/map/block_kernels.h"

#if QUILLANE_AVX2_KERNEL

#include <immintrin.h>

#include <limits>

namespace quillane::map {
namespace {

// Nodes per register. A group of 32 nodes keeps its sums in four registers:
// four independent chains of additions per column, as in the AVX2 kernel.
constexpr int lanes = 8;

// The lesser of a sum and the least so far; a NaN sum leaves it as it is.
inline double least_sum(double sum, double least) { return sum < least ? sum : least; }

// The lane-wise minimum of sums and the least so far: the minimum
// instruction on every lane (the masked form, whose unmasked twin GCC's
// header writes with an undefined operand that -Wall reports).
__attribute__((target("avx512f"))) inline __m512d least_lanes_of(__m512d sums, __m512d least) {
  return _mm512_mask_min_pd(least, static_cast<__mmask8>(0xFF), sums, least);
}

template <bool scaled>
__attribute__((target("avx512f"))) inline __m512d squared_terms(__m512d x, const double* w,
                                                                __m512d scale) {
  __m512d difference = _mm512_sub_pd(x, _mm512_loadu_pd(w));
  if (scaled) difference = _mm512_mul_pd(difference, scale);
  return _mm512_mul_pd(difference, difference);
}

// Squared distances of registers x lanes consecutive nodes. Each lane of
// `least` becomes the least of it and that lane's sums that are not NaN (a
// NaN first operand of the minimum yields the second).
template <int registers, bool scaled>
__attribute__((target("avx512f"))) inline void group_distances(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int n_cols, double scale, double* sums, __m512d& least) {
  const __m512d scales = _mm512_set1_pd(scale);
  __m512d accumulators[registers];
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) accumulators[a] = _mm512_setzero_pd();
  for (int c = 0; c < n_cols; ++c) {
    const __m512d x = _mm512_set1_pd(row[c * row_step]);
    const double* w = nodes + c * column_step;
    QUILLANE_UNROLL_FULLY
    for (int a = 0; a < registers; ++a) {
      accumulators[a] =
          _mm512_add_pd(accumulators[a], squared_terms<scaled>(x, w + a * lanes, scales));
    }
  }
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) {
    _mm512_storeu_pd(sums + a * lanes, accumulators[a]);
    least = least_lanes_of(accumulators[a], least);
  }
}

// The least of the eight lanes, in lane order.
__attribute__((target("avx512f"))) inline double least_lane(__m512d least_lanes) {
  alignas(64) double least[lanes];
  _mm512_store_pd(least, least_lanes);
  double block_least = least[0];
  for (int lane = 1; lane < lanes; ++lane) block_least = least_sum(least[lane], block_least);
  return block_least;
}

// Groups of 32 nodes, then of eight, then single nodes.
template <bool scaled>
__attribute__((target("avx512f"))) inline double block_distances(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums) {
  __m512d least_lanes = _mm512_set1_pd(std::numeric_limits<double>::infinity());
  int k = 0;
  for (; width - k >= 4 * lanes; k += 4 * lanes) {
    group_distances<4, scaled>(row, row_step, nodes + k, column_step, n_cols, scale, sums + k,
                               least_lanes);
  }
  for (; width - k >= lanes; k += lanes) {
    group_distances<1, scaled>(row, row_step, nodes + k, column_step, n_cols, scale, sums + k,
                               least_lanes);
  }
  double block_least = least_lane(least_lanes);
  for (; k < width; ++k) {
    portable_group_distances<1, scaled>(row, row_step, nodes + k, column_step, n_cols, scale,
                                        sums + k);
    block_least = least_sum(sums[k], block_least);
  }
  return block_least;
}

// group_distances for two rows at once: each weight register is loaded once
// for both rows, and each row's sums take the same operations in the same
// order as with one row.
template <int registers, bool scaled>
__attribute__((target("avx512f"))) inline void pair_group_distances(
    const double* x0, const double* x1, std::ptrdiff_t row_step, const double* nodes,
    std::ptrdiff_t column_step, int n_cols, double scale, double* sums0, double* sums1,
    __m512d& least0, __m512d& least1) {
  const __m512d scales = _mm512_set1_pd(scale);
  __m512d first[registers];
  __m512d second[registers];
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) first[a] = second[a] = _mm512_setzero_pd();
  for (int c = 0; c < n_cols; ++c) {
    const __m512d v0 = _mm512_set1_pd(x0[c * row_step]);
    const __m512d v1 = _mm512_set1_pd(x1[c * row_step]);
    const double* w = nodes + c * column_step;
    QUILLANE_UNROLL_FULLY
    for (int a = 0; a < registers; ++a) {
      const __m512d weights = _mm512_loadu_pd(w + a * lanes);
      __m512d d0 = _mm512_sub_pd(v0, weights);
      __m512d d1 = _mm512_sub_pd(v1, weights);
      if (scaled) {
        d0 = _mm512_mul_pd(d0, scales);
        d1 = _mm512_mul_pd(d1, scales);
      }
      first[a] = _mm512_add_pd(first[a], _mm512_mul_pd(d0, d0));
      second[a] = _mm512_add_pd(second[a], _mm512_mul_pd(d1, d1));
    }
  }
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) {
    _mm512_storeu_pd(sums0 + a * lanes, first[a]);
    _mm512_storeu_pd(sums1 + a * lanes, second[a]);
    least0 = least_lanes_of(first[a], least0);
    least1 = least_lanes_of(second[a], least1);
  }
}

// Rows in pairs against groups of 32 nodes; the nodes after the last whole
// group, and a last odd row, through the one-row loop.
template <bool scaled>
__attribute__((target("avx512f"))) inline void rows_block_distances(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride) {
  constexpr int group = 4 * lanes;
  int i = 0;
  for (; count - i >= 2; i += 2) {
    const double* x0 = data + rows[i];
    const double* x1 = data + rows[i + 1];
    double* sums0 = sums + i * sum_stride;
    double* sums1 = sums0 + sum_stride;
    __m512d least0 = _mm512_set1_pd(std::numeric_limits<double>::infinity());
    __m512d least1 = least0;
    int k = 0;
    for (; width - k >= group; k += group) {
      pair_group_distances<4, scaled>(x0, x1, data_ld, nodes + k, column_step, n_cols, scale,
                                      sums0 + k, sums1 + k, least0, least1);
    }
    double bound0 = least_lane(least0);
    double bound1 = least_lane(least1);
    if (k < width) {
      bound0 = least_sum(block_distances<scaled>(x0, data_ld, nodes + k, column_step, width - k,
                                                 n_cols, scale, sums0 + k),
                         bound0);
      bound1 = least_sum(block_distances<scaled>(x1, data_ld, nodes + k, column_step, width - k,
                                                 n_cols, scale, sums1 + k),
                         bound1);
    }
    bounds[i * bound_stride] = bound0;
    bounds[(i + 1) * bound_stride] = bound1;
  }
  if (i < count) {
    bounds[i * bound_stride] = block_distances<scaled>(data + rows[i], data_ld, nodes,
                                                       column_step, width, n_cols, scale,
                                                       sums + i * sum_stride);
  }
}

}  // namespace

__attribute__((target("avx512f"))) double avx512_block_distances(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums) {
  return block_distances<false>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
}

__attribute__((target("avx512f"))) double avx512_block_distances_scaled(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums) {
  return block_distances<true>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
}

__attribute__((target("avx512f"))) void avx512_rows_block_distances(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride) {
  rows_block_distances<false>(data, data_ld, rows, count, nodes, column_step, width, n_cols,
                              scale, sums, sum_stride, bounds, bound_stride);
}

__attribute__((target("avx512f"))) void avx512_rows_block_distances_scaled(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride) {
  rows_block_distances<true>(data, data_ld, rows, count, nodes, column_step, width, n_cols,
                             scale, sums, sum_stride, bounds, bound_stride);
}

}  // namespace quillane::map

#endif
