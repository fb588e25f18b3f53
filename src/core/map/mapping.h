// Mapping data rows onto a trained map: each row's nearest node and
// distance, and the nodes' hits; complete rows, and rows that may have
// missing (NaN) cells.
#ifndef QUILLANE_CORE_MAP_MAPPING_H
#define QUILLANE_CORE_MAP_MAPPING_H

#include "core/map/distance_kernel.h"

namespace quillane::map {

inline constexpr const char* no_nearest_unit_message = "No nearest unit found.";

// For every row r: row_node[r] = 1-based number of its nearest node (0 for
// none), row_dist[r] = sqrt(reference / n_cols), and hits of the node + 1.
// weights has n_nodes rows. Raises for the first row no node qualifies for,
// leaving earlier rows complete and later ones untouched. `kernel` computes
// the distances (the portable one when this CPU lacks it); every kernel gives
// the same bits. With poll_every above 0 it polls the host for an interrupt
// before every poll_every-th row (the by-pointer entry point polls never).
void map_rows(int n_rows, int n_nodes, int n_cols, const double* data, const double* weights,
              double* row_node, double* row_dist, double* hits, DistanceKernel kernel,
              int poll_every);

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
