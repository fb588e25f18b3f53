// Mapping rows onto a map and measuring its quality, as both .Call entries
// return it: a list of every row's `node` and `distance` and the `quality`
// measures (NULL when not asked for).
#ifndef QUILLANE_R_MAPPING_RESULT_H
#define QUILLANE_R_MAPPING_RESULT_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "core/grid/topology.h"

namespace quillane::r {

struct MapView {
  const double* weights;  // n_nodes x n_cols
  const double* grid;     // n_nodes x 2; read only for the quality measures
  int n_nodes;
  grid::Topology topology;
};

// `rows` is n_rows x n_cols on the map's scale. Draws from R's stream for
// ties, as the mapping does. With `allow_missing`, rows with missing cells
// are mapped and measured on their observed columns, and a row with nothing
// observed gets node NA and distance NaN; otherwise the rows are mapped and
// measured on up to `threads` threads, with the same results.
SEXP mapping_result(const double* rows, int n_rows, int n_cols, const MapView& map,
                    bool measure_quality, bool allow_missing, int threads);

// The positive count of the integer field `threads`.
int threads_field(SEXP settings);

}  // namespace quillane::r

#endif
