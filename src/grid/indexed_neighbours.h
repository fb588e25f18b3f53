// The neighbour search of a training call, answered from the position index
// instead of a scan of all nodes. For an origin o it finds the same nodes as
// the straightforward search (grid/neighbours.h): the live nodes i with
// x(o) + ax[j] == x(i) and y(o) + ay[j] == y(i) for some direction j, left
// out when they belong to the origin list, and it hands them over in the
// order that search discovers them, ascending node index.
#ifndef QUILLANE_GRID_INDEXED_NEIGHBOURS_H
#define QUILLANE_GRID_INDEXED_NEIGHBOURS_H

#include "grid/node_list.h"
#include "grid/node_pool.h"
#include "grid/position_index.h"

namespace quillane::grid {

class IndexedNeighbours {
 public:
  // positions files the live nodes of node_pos (max_nodes rows).
  void build(const PositionIndex* positions, const double* node_pos, int max_nodes,
             int n_offsets);

  // The origin list, as a set of node slots with a constant-time test.
  void clear_origins();
  void add_origin(int node) { origin_mark_[node] = stamp_; }
  bool is_origin(int node) const { return origin_mark_[node] == stamp_; }

  // Prepends to `found`, one by one in ascending node index, a new entry
  // with `adrate` for every live node next to `origin` that is not in the
  // origin list. Applied to the origins from head to tail, this builds the
  // straightforward search's result entry for entry.
  ll_node* prepend_neighbours(int origin, double adrate, NodePool& pool, ll_node* found);

 private:
  const PositionIndex* positions_;
  const double* node_pos_;
  int max_nodes_;
  int n_offsets_;
  unsigned* origin_mark_;  // per slot: stamp_ when the slot is an origin
  unsigned stamp_;
  int* finds_;             // the nodes found for one origin, max_nodes at most
};

}  // namespace quillane::grid

#endif
