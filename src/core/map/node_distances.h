// Squared distances of a data row to nodes through a chosen kernel, block by
// block: the first stage of every nearest-node search.
#ifndef QUILLANE_CORE_MAP_NODE_DISTANCES_H
#define QUILLANE_CORE_MAP_NODE_DISTANCES_H

#include <cstddef>

#include "core/map/distance_kernel.h"
#include "core/map/matrix_rows.h"

namespace quillane::map {

// Nodes per block: the search computes a block's distances into a buffer on
// the stack and then scans them in node order.
inline constexpr int block_nodes = 64;

// The squared distances of `width` consecutive nodes to a row, as the
// kernels compute them (portable_kernel.h, avx2_kernel.h). Returns a lower
// bound of the sums that are not NaN, by which the search passes over a
// block without a candidate: the least of them (+infinity when there is
// none) or, from a kernel that cannot find it cheaply, 0.0.
using BlockKernel = double (*)(const double* row, std::ptrdiff_t row_step, const double* nodes,
                             std::ptrdiff_t column_step, int width, int n_cols, double scale,
                             double* sums);

// The block function of `kernel`, scaled (each difference times the scale)
// or not. The kernel must be available (usable_kernel).
BlockKernel block_kernel(DistanceKernel kernel, bool scaled);

// distances[j] = the sum over c = 0 .. n_cols - 1, from 0.0 in ascending
// order, of ((data[row, c] - weights[j, c]) x scale)^2 for j = 0 ..
// n_nodes - 1; with a scale of 1.0 the product is left out, which changes no
// bit. The kernel must be available.
void node_distances(DistanceKernel kernel, MatrixRows data, int row, MatrixRows weights,
                    int n_nodes, int n_cols, double scale, double* distances);

}  // namespace quillane::map

#endif
