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

// The topology's own direction table, without touching ax and ay.
struct DirectionTable {
  const double* x;
  const double* y;
  int count;
};
DirectionTable directions_of(Topology topology);

// Whether the node at (x2, y2) is a grid neighbour of the node at (x1, y1):
// the second position equals the first plus one of the directions, exactly.
bool adjacent(const DirectionTable& directions, double x1, double y1, double x2, double y2);

}  // namespace quillane::grid

#endif
