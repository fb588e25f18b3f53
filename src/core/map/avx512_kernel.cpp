// The AVX-512 distance kernel (declared in block_kernels.h): the loops of
// vector_kernel.h on 512-bit registers, eight nodes per register, which
// halves the instructions of every distance on CPUs that run 512-bit vectors
// at full width. In a source of its own for its target attributes, like the
// AVX2 kernel. The target adds AVX-512F alone; strict_fp.h keeps every
// multiply and add apart (clang's AVX-512F target allows FMA, so the pragma
// matters here).
#include "core/strict_fp.h"
#include "core/map/block_kernels.h"

#if QUILLANE_X86_KERNELS

#include <immintrin.h>

#include <cstddef>
#include <limits>

#define QUILLANE_VECTOR_TARGET __attribute__((target("avx512f")))

namespace quillane::map {
namespace {

struct Vector {
  using Register = __m512d;
  static constexpr int lanes = 8;
  QUILLANE_VECTOR_TARGET static Register zero() { return _mm512_setzero_pd(); }
  QUILLANE_VECTOR_TARGET static Register broadcast(double v) { return _mm512_set1_pd(v); }
  QUILLANE_VECTOR_TARGET static Register load(const double* p) { return _mm512_loadu_pd(p); }
  QUILLANE_VECTOR_TARGET static Register subtract(Register a, Register b) {
    return _mm512_sub_pd(a, b);
  }
  QUILLANE_VECTOR_TARGET static Register multiply(Register a, Register b) {
    return _mm512_mul_pd(a, b);
  }
  QUILLANE_VECTOR_TARGET static Register add(Register a, Register b) {
    return _mm512_add_pd(a, b);
  }
  // The minimum instruction on every lane, through its masked form (GCC's
  // header writes the unmasked one with an undefined operand that -Wall
  // reports); a NaN first operand yields the second.
  QUILLANE_VECTOR_TARGET static Register least_of(Register sums, Register least) {
    return _mm512_mask_min_pd(least, static_cast<__mmask8>(0xFF), sums, least);
  }
  QUILLANE_VECTOR_TARGET static void store(double* p, Register v) { _mm512_storeu_pd(p, v); }
  QUILLANE_VECTOR_TARGET static double least_lane(Register v) {
    alignas(64) double lane[lanes];
    _mm512_store_pd(lane, v);
    double least = lane[0];
    for (int k = 1; k < lanes; ++k) least = lane[k] < least ? lane[k] : least;
    return least;
  }
};

#include "core/map/vector_kernel.h"

}  // namespace

QUILLANE_VECTOR_TARGET double avx512_block_distances(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums) {
  return block_distances<false>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
}

QUILLANE_VECTOR_TARGET double avx512_block_distances_scaled(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums) {
  return block_distances<true>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
}

QUILLANE_VECTOR_TARGET void avx512_rows_block_distances(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride) {
  rows_block_distances<false>(data, data_ld, rows, count, nodes, column_step, width, n_cols,
                              scale, sums, sum_stride, bounds, bound_stride);
}

QUILLANE_VECTOR_TARGET void avx512_rows_block_distances_scaled(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride) {
  rows_block_distances<true>(data, data_ld, rows, count, nodes, column_step, width, n_cols,
                             scale, sums, sum_stride, bounds, bound_stride);
}

}  // namespace quillane::map

#endif
