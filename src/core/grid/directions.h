// Grid directions of the two topologies. Direction j is the offset
// (ax[j], ay[j]); only the first n_offsets directions are in use. The tables
// are process-wide and rewritten at the start of every training call.
#ifndef QUILLANE_CORE_GRID_DIRECTIONS_H
#define QUILLANE_CORE_GRID_DIRECTIONS_H

#include "core/grid/topology.h"

extern "C" {
extern double ax[6];
extern double ay[6];
}

namespace quillane::grid {

constexpr int max_directions = 6;

// Rewrites ax and ay for the topology and returns the number of directions
// in use.
int set_topology(Topology topology);

}  // namespace quillane::grid

#endif
