// The live grid as a graph: the node one step away in each direction of the
// topology, and the least number of such steps between nodes. The front
// end's views, its connected clusters and its grid distances read the grid
// through these, so that grid adjacency has one rule: a node is a neighbour
// of another when its position equals the other's plus one of the
// topology's direction offsets, exactly (see directions.h).
#ifndef QUILLANE_CORE_GRID_GRID_GRAPH_H
#define QUILLANE_CORE_GRID_GRID_GRAPH_H

#include "core/grid/topology.h"

namespace quillane::grid {

// A direction in which no node stands.
inline constexpr int no_neighbour = -1;

// For node i of the n_nodes nodes at node_pos (n_nodes x 2, the x column
// then the y column) and direction d of the topology, writes the node that
// stands at the position of i plus the offset of d to
// neighbours[i + d * n_nodes], or no_neighbour. Where several nodes share a
// position, the lowest-numbered one stands there; a NaN coordinate stands
// nowhere. The table has directions_of(topology).count columns. Works in
// transient memory.
void neighbour_table(const double* node_pos, int n_nodes, Topology topology, int* neighbours);

// The steps along the grid from each of the n_from nodes `from` (0-based, each
// below n_nodes) to every node: steps[f + j * n_from] is the least number of
// steps from node from[f] to node j through nodes of the grid, 0 from a node
// to itself, and +infinity where no path joins them. `neighbours` is a table
// of neighbour_table() with `directions` columns. Polls for an interrupt now
// and then, so a large matrix can be stopped; works in transient memory.
void grid_steps(const int* neighbours, int n_nodes, int directions, const int* from, int n_from,
                double* steps);

}  // namespace quillane::grid

#endif
