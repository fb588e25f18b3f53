// Index of the live nodes' grid positions inside one training call: which
// live nodes stand exactly at (x, y), answered in constant time.
//
// Positions compare as the neighbour search compares them, by exact double
// equality: +0.0 and -0.0 are one position, and a coordinate that is NaN is
// no position at all (such a node is never filed, so it is never found).
// Several nodes may stand at one position; they are chained from the table
// entry of that position.
//
// Plain data with transient memory only: the index needs no destructor and
// no release, and survives being abandoned by longjmp.
//
// Every walk along a probe run or a chain is bounded by the table size or
// the slot count, so that a corrupted index ends the call with
// broken_index_message instead of looping.
#ifndef QUILLANE_CORE_GRID_POSITION_INDEX_H
#define QUILLANE_CORE_GRID_POSITION_INDEX_H

#include <cstdint>

#include "core/internal_error.h"

namespace quillane::grid {

inline constexpr const char* broken_index_message =
    QUILLANE_INTERNAL_ERROR("the grid position index is inconsistent");

class PositionIndex {
 public:
  // Files nodes 0 .. nodes - 1 of node_pos (max_nodes rows). Node slots
  // range over 0 .. max_nodes - 1; the per-slot tables hold the slots filed
  // so far and grow as later ones are filed.
  void build(const double* node_pos, int nodes, int max_nodes);

  // Files node `node` at its present coordinates in node_pos; a NaN
  // coordinate files nothing, but the slot counts towards slots() all the
  // same. The node must not be filed already.
  void file(int node);

  // One more than the highest slot ever filed, at least: every node a
  // training call has made lies below it, so the other per-slot tables of
  // the call size themselves by it.
  int slots() const { return slots_; }

  // Takes node `node` out of the index, wherever it is filed (nothing when
  // it is not filed).
  void unfile(int node);

  // Pruning moved node `from` into slot `to` (node_pos already rewritten):
  // slot `to` is filed at its new coordinates, slot `from` is free.
  void node_moved(int from, int to);

  // The first node standing at (x, y), or -1.
  int first_at(double x, double y) const;

  // Writes the nodes standing at (x, y) to `out` and returns their count.
  // `room` bounds the count: a chain longer than that is broken, and raises
  // the internal error.
  int nodes_at(double x, double y, int* out, int room) const;

  // Grows whenever a node is filed or unfiled, so that answers derived from
  // the index can tell whether they still hold.
  std::uint64_t version() const { return version_; }

 private:
  struct Entry {
    double x;
    double y;
    int node;  // first node at (x, y); -1 marks an empty entry
  };

  unsigned home(double x, double y) const;
  unsigned find_entry(double x, double y) const;  // entry holding (x, y), or an empty one
  void grow_table();
  void grow_slots(int needed);
  void erase_entry(unsigned at);

  const double* node_pos_;
  int max_nodes_;
  int slots_;          // the room of the per-slot tables
  std::uint64_t version_;
  Entry* table_;
  unsigned mask_;      // table size - 1; the size is a power of two
  int positions_;      // table entries in use
  int* next_same_;     // per slot: next node at the same position, -1 at the end
  double* filed_x_;    // per slot: the coordinates it is filed under; NaN when
  double* filed_y_;    // it is not filed
};

}  // namespace quillane::grid

#endif
