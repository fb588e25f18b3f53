// Mapping data rows that may have missing (NaN) cells onto a trained map.
#ifndef QUILLANE_CORE_MAP_MASKED_MAPPING_H
#define QUILLANE_CORE_MAP_MASKED_MAPPING_H

#include "core/map/distance_kernel.h"

namespace quillane::map {

// For every row r: row_node[r] = 1-based number of its nearest node and
// row_dist[r] = sqrt(reference / k), where k is the number of the row's
// observed cells. Complete rows are searched exactly as map_rows() searches
// them; a row with missing cells is compared on its observed columns (with
// the same tie band and draws), and a row without any observed cell gets
// node 0 and distance NaN. weights has n_nodes rows. Raises
// no_nearest_unit_message for the first row with observed cells that no node
// qualifies for. `kernel` and `poll_every` as for map_rows().
void map_rows_with_missing(int n_rows, int n_nodes, int n_cols, const double* data,
                           const double* weights, double* row_node, double* row_dist,
                           DistanceKernel kernel, int poll_every);

}  // namespace quillane::map

#endif
