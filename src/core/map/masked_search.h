// Nearest-node search for a data row with missing (NaN) cells: the same
// tie-band rule as find_nearest_node, on the squared differences of the
// row's observed columns only. Complete rows take find_nearest_node, whose
// blocked kernel this search does not share; it is a plain node-by-node scan,
// for the few rows that need it.
#ifndef QUILLANE_CORE_MAP_MASKED_SEARCH_H
#define QUILLANE_CORE_MAP_MASKED_SEARCH_H

#include "core/map/nearest_node.h"

namespace quillane::map {

// Number of the row's cells that are not NaN.
int observed_columns(MatrixRows data, int row, int n_cols);

// The squared distance of data row `row` to node `node` over the row's
// observed columns: the sum of ((x - w) x scale)^2, from 0.0 in ascending
// column order, passing over the NaN cells.
double masked_distance(MatrixRows data, int row, MatrixRows weights, int node, int n_cols,
                       double scale);

// Searches nodes 0 .. n_nodes - 1 of `weights` for data row `row`, whose d
// for node j is the sum, over the columns whose data cell is not NaN, of
// ((x - w) x scale) squared, from 0.0 in ascending column order. The
// reference distance that comes back is such a sum. A row without any
// observed cell finds no node (node -1) and draws nothing.
NearestNode find_nearest_node_masked(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                                     int n_cols, double scale);

}  // namespace quillane::map

#endif
