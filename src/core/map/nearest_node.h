// Nearest-node search with a tie band, shared by the trainers and map_data.
//
// The nodes are scanned in index order with a running reference distance. A
// node whose squared distance d is at most reference x 1.0001 is a candidate;
// below reference x 0.9999 it is a strict improvement and wins outright,
// otherwise it ties and takes over when (ties since the last improvement) x u
// < 1 for a fresh uniform draw u. Every candidate moves the reference to its
// own d, so the band follows the last candidate.
#ifndef QUILLANE_CORE_MAP_NEAREST_NODE_H
#define QUILLANE_CORE_MAP_NEAREST_NODE_H

#include "core/map/distance_kernel.h"
#include "core/map/matrix_rows.h"

namespace quillane::map {

struct NearestNode {
  int node;          // 0-based index of the winner, -1 when no node qualified
  double reference;  // final reference distance: d of the last candidate
};

// Searches nodes 0 .. n_nodes - 1 of `weights` for data row `row`. Each
// squared difference is taken of ((x - w) x scale), summed from 0.0 in
// ascending column order; `kernel` computes the sums (every kernel gives the
// same bits) and must be available (usable_kernel).
NearestNode find_nearest_node(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                              int n_cols, double scale, DistanceKernel kernel);

}  // namespace quillane::map

#endif
