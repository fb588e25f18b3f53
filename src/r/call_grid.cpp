// The front end's entries on the grid of a map: quillane_grid_neighbours
// gives the node one step away in every direction of the topology, and
// quillane_grid_distances the steps along the grid from some nodes to every
// node (see grid_graph.h). Node numbers are 1-based here, as R counts them.
#include <cstddef>

#include "core/grid/directions.h"
#include "core/grid/grid_graph.h"
#include "core/host_services.h"
#include "core/transient_memory.h"
#include "r/call_entries.h"
#include "r/settings_list.h"

namespace quillane::r {
namespace {

const Field grid_fields[] = {
    {"grid", REALSXP, any_length, false},
    {"topology", STRSXP, 1, false},
};

const Field distance_fields[] = {
    {"grid", REALSXP, any_length, false},
    {"topology", STRSXP, 1, false},
    {"from", INTSXP, any_length, false},
};

// The nodes of the checked settings' `grid`, an n x 2 matrix.
int grid_nodes(SEXP settings) {
  const MatrixShape g = matrix_shape(field(settings, "grid"), "field `grid`");
  if (g.cols != 2) internal_error("field `grid` must have 2 columns, not %d", g.cols);
  return g.rows;
}

}  // namespace

SEXP quillane_grid_neighbours(SEXP settings) {
  check_fields(settings, "the grid settings", grid_fields,
               sizeof grid_fields / sizeof grid_fields[0]);
  const int n = grid_nodes(settings);
  const grid::Topology topology = topology_field(settings);
  const int directions = grid::directions_of(topology).count;
  SEXP table = PROTECT(Rf_allocMatrix(INTSXP, n, directions));
  int* neighbours = INTEGER(table);
  grid::neighbour_table(REAL_RO(field(settings, "grid")), n, topology, neighbours);
  const std::size_t cells = static_cast<std::size_t>(n) * directions;
  for (std::size_t i = 0; i < cells; ++i) {
    neighbours[i] = neighbours[i] == grid::no_neighbour ? NA_INTEGER : neighbours[i] + 1;
  }
  UNPROTECT(1);
  return table;
}

SEXP quillane_grid_distances(SEXP settings) {
  check_fields(settings, "the grid distance settings", distance_fields,
               sizeof distance_fields / sizeof distance_fields[0]);
  const int n = grid_nodes(settings);
  SEXP from_nodes = field(settings, "from");
  const R_xlen_t n_from = Rf_xlength(from_nodes);
  if (n_from > n) internal_error("field `from` names more nodes than the grid's %d", n);
  const grid::Topology topology = topology_field(settings);
  const int directions = grid::directions_of(topology).count;
  int* from = host::transient_array<int>(static_cast<std::size_t>(n_from));
  for (R_xlen_t f = 0; f < n_from; ++f) {
    const int node = INTEGER_RO(from_nodes)[f];
    if (node == NA_INTEGER || node < 1 || node > n) {
      internal_error("field `from` must hold node numbers from 1 to %d", n);
    }
    from[f] = node - 1;
  }
  int* neighbours = host::transient_array<int>(static_cast<std::size_t>(n) * directions);
  grid::neighbour_table(REAL_RO(field(settings, "grid")), n, topology, neighbours);
  SEXP steps = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(n_from), n));
  grid::grid_steps(neighbours, n, directions, from, static_cast<int>(n_from), REAL(steps));
  UNPROTECT(1);
  return steps;
}

}  // namespace quillane::r
