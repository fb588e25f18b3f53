// Whether taking one node out of the live grid would split the grid
// component it belongs to: the test by which pruning keeps a map in one
// piece.
//
// The test looks at the node's grid neighbours. It is decided locally when
// it can be: the positions around a node form a ring in which each position
// is the grid neighbour of the next (the six neighbour positions of the
// hexagonal grid; the four neighbour positions and the four diagonal ones
// between them on the rectangular grid). When every live neighbour lies in
// one unbroken run of occupied ring positions, the neighbours stay joined
// through that run without the node, and the node can go. Otherwise a
// breadth-first search from one neighbour over the live grid, the node left
// out, tells whether every other neighbour is still reached.
#ifndef QUILLANE_CORE_GRID_COMPONENT_SPLIT_H
#define QUILLANE_CORE_GRID_COMPONENT_SPLIT_H

#include <cstdint>

#include "core/grid/position_index.h"
#include "core/grid/topology.h"

namespace quillane::grid {

// Transient scratch of the breadth-first search: a queue and a mark per node
// slot, for the position index's slots (grown with them). Marks carry the
// number of the search that set them, so a search starts without clearing
// them. Plain data in the host's transient memory.
struct ComponentSearch {
  int* queue;
  std::uint32_t* marks;
  std::uint32_t search;
  int slots;
};

// Allocates the scratch for the slots of `positions`.
void prepare_component_search(ComponentSearch& search, const PositionIndex& positions);

// Whether live node `node` (of nodes 0 .. nodes - 1, filed in `positions`,
// coordinates in node_pos with max_nodes rows) can leave the grid without
// splitting its component: true when the node has at most one live
// neighbour, or when all its live neighbours stay connected to one another
// through the other live nodes. Positions are taken as unique.
bool removal_keeps_connected(const PositionIndex& positions, const double* node_pos,
                             int max_nodes, Topology topology, int node,
                             ComponentSearch& search);

}  // namespace quillane::grid

#endif
