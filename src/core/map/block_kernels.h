// The block loops of the distance kernels, shared by the kernel choice
// (distance_kernel.cpp) and the vector kernels' own sources (avx2_kernel.cpp,
// avx512_kernel.cpp).
// Both compute the squared distances of one data row to a block of
// consecutive nodes.
//
// The portable kernel is plain C++. Nodes are taken in groups of eight whose
// sums stay in local accumulators across all columns: each column adds one
// squared difference to every sum of the group, so each node's sum starts at
// 0.0 and runs in ascending column order, exactly as a node-by-node loop sums
// it. The group's weights of one
// column are contiguous (the weights are column-major), so the compiler keeps
// the accumulators in vector registers and works on several nodes at once
// with the baseline instruction set (two lanes with SSE2 or NEON), at the
// optimisation level R builds with and without any -march flag. Lanes never
// meet, so the vector width changes no bit; only a fused multiply-add could,
// and strict_fp.h rules that out.
#ifndef QUILLANE_CORE_MAP_BLOCK_KERNELS_H
#define QUILLANE_CORE_MAP_BLOCK_KERNELS_H

#include "core/strict_fp.h"

#include <cstddef>

#include "core/map/distance_kernel.h"

// Asks for a fixed-length loop to be unrolled in full, so that an array of
// accumulators becomes registers.
#if defined(__GNUC__) || defined(__clang__)
#define QUILLANE_UNROLL_FULLY _Pragma("GCC unroll 16")
#else
#define QUILLANE_UNROLL_FULLY
#endif

namespace quillane::map {

// One squared term of a distance: (x - w)^2, or ((x - w) x scale)^2 with
// `scaled`.
template <bool scaled>
inline double squared_term(double x, double w, double scale) {
  double difference = x - w;
  if (scaled) difference = difference * scale;
  return difference * difference;
}

// Squared distances of `group` consecutive nodes starting at `nodes` (the
// weight of node k in column c at nodes[k + c * column_step]) to the row
// whose column c is row[c * row_step], written to sums[0 .. group - 1].
template <int group, bool scaled>
inline void portable_group_distances(const double* row, std::ptrdiff_t row_step,
                                     const double* nodes, std::ptrdiff_t column_step, int n_cols,
                                     double scale, double* sums) {
  double accumulators[group];
  QUILLANE_UNROLL_FULLY
  for (int k = 0; k < group; ++k) accumulators[k] = 0.0;
  for (int c = 0; c < n_cols; ++c) {
    const double x = row[c * row_step];
    const double* w = nodes + c * column_step;
    QUILLANE_UNROLL_FULLY
    for (int k = 0; k < group; ++k) accumulators[k] += squared_term<scaled>(x, w[k], scale);
  }
  QUILLANE_UNROLL_FULLY
  for (int k = 0; k < group; ++k) sums[k] = accumulators[k];
}

// The same for `width` consecutive nodes, in groups of eight, then of four,
// then single nodes.
template <bool scaled>
inline void portable_block_distances(const double* row, std::ptrdiff_t row_step,
                                     const double* nodes, std::ptrdiff_t column_step, int width,
                                     int n_cols, double scale, double* sums) {
  int k = 0;
  for (; width - k >= 8; k += 8) {
    portable_group_distances<8, scaled>(row, row_step, nodes + k, column_step, n_cols, scale,
                                        sums + k);
  }
  for (; width - k >= 4; k += 4) {
    portable_group_distances<4, scaled>(row, row_step, nodes + k, column_step, n_cols, scale,
                                        sums + k);
  }
  for (; k < width; ++k) {
    portable_group_distances<1, scaled>(row, row_step, nodes + k, column_step, n_cols, scale,
                                        sums + k);
  }
}

#if QUILLANE_X86_KERNELS

// The AVX2 kernel: the sums of portable_block_distances with four nodes per
// 256-bit register. Only these functions are compiled for AVX2; they may be
// called only when kernel_available(DistanceKernel::avx2) holds.
//
// Squared distances of `width` consecutive nodes starting at `nodes` (the
// weight of node k in column c at nodes[k + c * column_step]) to the row
// whose column c is row[c * row_step], written to sums[0 .. width - 1]: the
// sum of (x - w)^2 over the columns, and with the scaled variant the sum of
// ((x - w) x scale)^2. Returns the least sum that is not NaN, +infinity
// when there is none.
__attribute__((target("avx2"))) double avx2_block_distances(const double* row,
                                                            std::ptrdiff_t row_step,
                                                            const double* nodes,
                                                            std::ptrdiff_t column_step, int width,
                                                            int n_cols, double scale,
                                                            double* sums);
__attribute__((target("avx2"))) double avx2_block_distances_scaled(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums);

// The several-row kernel (distance_kernel.h, RowsBlockKernel) on AVX2:
// two rows at a time against sixteen nodes, eight sums in registers.
__attribute__((target("avx2"))) void avx2_rows_block_distances(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride);
__attribute__((target("avx2"))) void avx2_rows_block_distances_scaled(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride);

// The AVX-512 kernel (avx512_kernel.cpp): the same functions with eight
// nodes per 512-bit register, in groups of 32 nodes; callable only when
// kernel_available(DistanceKernel::avx512) holds.
__attribute__((target("avx512f"))) double avx512_block_distances(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums);
__attribute__((target("avx512f"))) double avx512_block_distances_scaled(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums);
__attribute__((target("avx512f"))) void avx512_rows_block_distances(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride);
__attribute__((target("avx512f"))) void avx512_rows_block_distances_scaled(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride);

#endif

}  // namespace quillane::map

#endif
