// The AVX2 distance kernel: the squared distances of one data row to a block
// of consecutive nodes, as portable_kernel.h computes them, with four nodes
// per 256-bit register. Only these functions are compiled for AVX2; they may
// be called only when kernel_available(DistanceKernel::avx2) holds.
#ifndef QUILLANE_CORE_MAP_AVX2_KERNEL_H
#define QUILLANE_CORE_MAP_AVX2_KERNEL_H

#include "core/map/distance_kernel.h"

#if QUILLANE_AVX2_KERNEL

#include <cstddef>

namespace quillane::map {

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

}  // namespace quillane::map

#endif

#endif
