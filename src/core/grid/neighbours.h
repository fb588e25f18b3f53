// Neighbour search: the live nodes next to any entry of an origin list, by
// a scan of all nodes (the exported list routines) and, inside a training
// call, from the position index. Adjacency is exact equality of a node's
// coordinates with an origin's coordinates plus a direction offset; there is
// no tolerance and a NaN coordinate never matches.
#ifndef QUILLANE_CORE_GRID_NEIGHBOURS_H
#define QUILLANE_CORE_GRID_NEIGHBOURS_H

#include <cstdint>

#include "core/grid/directions.h"
#include "core/grid/node_list.h"
#include "core/grid/position_index.h"

extern "C" {

// The neighbours of origins among nodes 0 .. n_nodes - 1, each with the given
// adrate, as a new list owned by the caller (null when none was found).
// Members of origins are left out; a node next to k origins is listed k
// times. The finds of the last origin come first, each origin's finds in
// descending node index. get_neighbours_xy is the supervised trainer's
// twin in the library's exported interface, kept, exported and identical
// for the callers of that interface; the trainers search from the position
// index instead, and nothing in the library calls either.
ll_node* get_neighbours(double* node_pos, int n_nodes, int max_nodes, ll_node* origins,
                        double adrate, int n_offsets);
ll_node* get_neighbours_xy(double* node_pos, int n_nodes, int max_nodes, ll_node* origins,
                           double adrate, int n_offsets);
}

namespace quillane::grid {

// The neighbour search of a training call, answered from the position index
// instead of a scan of all nodes. For an origin o it finds the same nodes as
// the straightforward scan behind get_neighbours: the live nodes i with
// x(o) + ax[j] == x(i) and y(o) + ay[j] == y(i) for some direction j, left
// out when they belong to the origin list, and it hands them over in the
// order that search discovers them, ascending node index.
//
// Each node's neighbours are remembered, sorted, together with the index
// version they were found in; while no node is filed or unfiled (the whole
// smoothing phase) a node's neighbours are looked up only once.
class IndexedNeighbours {
 public:
  // positions files the live nodes of node_pos (max_nodes rows). The
  // per-slot tables follow the index's slots() as the map grows.
  void build(const PositionIndex* positions, const double* node_pos, int max_nodes,
             int n_offsets);

  // The origin list, as a set of node slots with a constant-time test: the
  // slots live when the list was cleared.
  void clear_origins();
  void add_origin(int node) { origin_mark_[node] = stamp_; }
  bool is_origin(int node) const { return origin_mark_[node] == stamp_; }

  // Prepends to `found`, one by one in ascending node index, a new entry
  // with `adrate` for every live node next to `origin` that is not in the
  // origin list. Applied to the origins from head to tail, this builds the
  // straightforward search's result entry for entry.
  ll_node* prepend_neighbours(int origin, double adrate, NodePool& pool, ll_node* found);

  // Every live node next to `origin`, origin list or not, in ascending node
  // index: sets `found` to them and returns their count. The array holds
  // until the next call of this or prepend_neighbours. The tables must have
  // followed the index since it last grew (clear_origins or follow_index).
  int all_neighbours(int origin, const int*& found);

  // Grows the per-slot tables to the index's slots.
  void follow_index();

 private:
  // More neighbours than directions happen only where nodes share a
  // position; such a node's neighbours are looked up afresh every time.
  static constexpr int remembered = max_directions;

  // All live neighbours of `origin` into finds_, ascending; returns the count.
  int look_up(int origin);

  const PositionIndex* positions_;
  const double* node_pos_;
  int max_nodes_;
  int n_offsets_;
  int slots_;              // the room of the per-slot tables
  unsigned* origin_mark_;  // per slot: stamp_ when the slot is an origin
  unsigned stamp_;
  int* finds_;             // the neighbours of one origin, slots_ at most
  std::uint64_t* known_version_;  // per slot: index version of its remembered neighbours
  int* known_count_;       // per slot: how many are remembered; -1 when too many
  int* known_;             // per slot: `remembered` entries, ascending
};

}  // namespace quillane::grid

#endif
