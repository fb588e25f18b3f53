// Mapping data rows onto a trained map: nearest node, distance and hits.
#ifndef QUILLANE_CORE_MAP_MAP_DATA_H
#define QUILLANE_CORE_MAP_MAP_DATA_H

namespace quillane::map {

inline constexpr const char* no_nearest_unit_message = "No nearest unit found.";

// For every row r: row_node[r] = 1-based number of its nearest node (0 for
// none), row_dist[r] = sqrt(reference / n_cols), and hits of the node + 1.
// weights has n_nodes rows. Raises for the first row no node qualifies for,
// leaving earlier rows complete and later ones untouched. With poll_every
// above 0 it polls the host for an interrupt before every poll_every-th row
// (the by-pointer entry point polls never).
void map_rows(int n_rows, int n_nodes, int n_cols, const double* data, const double* weights,
              double* row_node, double* row_dist, double* hits, int poll_every);

}  // namespace quillane::map

#endif
