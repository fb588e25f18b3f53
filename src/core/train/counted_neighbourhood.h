// The neighbourhood of a best-matching node counted by paths. The listed
// neighbourhood names a node of ring k once for every entry of ring k - 1
// next to it, so once for every shortest grid path from the best-matching
// node to it, and the list doubles with every ring. Counted, each node
// appears once, with its ring and its number of paths.
//
// The smoothing phase never changes the node set, so the counted
// neighbourhoods of a ring count are kept, one per best-matching node as it
// first comes up, within a memory budget; a change of ring count (or of the
// nodes, which the smoothing phase never makes) drops them.
//
// Plain data in transient memory, allocated at the first use: nothing needs
// a destructor or a release, and the call may be abandoned at any time.
#ifndef QUILLANE_CORE_TRAIN_COUNTED_NEIGHBOURHOOD_H
#define QUILLANE_CORE_TRAIN_COUNTED_NEIGHBOURHOOD_H

#include <cstddef>
#include <cstdint>

#include "core/grid/neighbours.h"

namespace quillane::train {

// One node of a counted neighbourhood. Ring 0 is the best-matching node;
// `paths` is the number of entries the listed neighbourhood has for the
// node, saturated at the largest std::uint64_t.
struct PathCount {
  int node;
  int ring;
  std::uint64_t paths;
};

// The nodes of one neighbourhood ring by ring, the best-matching node first.
struct CountedNeighbourhood {
  const PathCount* entries;
  int count;
};

class NeighbourhoodCache {
 public:
  // Takes no memory yet: a run that never asks allocates nothing.
  void build(const grid::PositionIndex* positions, grid::IndexedNeighbours* search,
             int max_nodes, std::size_t budget_bytes);

  // The counted neighbourhood of `bmu` with `rings` rings among the live
  // nodes 0 .. nodes - 1; it stops at the first empty ring. The entries hold
  // until the next call.
  CountedNeighbourhood neighbourhood(int bmu, int rings, int nodes);

 private:
  struct Chunk {
    Chunk* next;
    PathCount* entries;
  };

  void allocate_slots(int nodes);
  void drop();
  // Counts the neighbourhood into scratch_; returns its entry count.
  int count_paths(int bmu, int rings);
  // Room for `count` entries in the kept chunks, or null beyond the budget.
  PathCount* keep(int count);

  const grid::PositionIndex* positions_;
  grid::IndexedNeighbours* search_;
  int max_nodes_;
  std::size_t budget_bytes_;
  bool allocated_;

  // What the kept neighbourhoods were counted for.
  int rings_;
  int nodes_;
  std::uint64_t version_;
  unsigned generation_;  // grows at every drop

  // Per slot, while counting: stamp_ when the node is reached, its ring and
  // its entry in scratch_.
  unsigned* reached_;
  unsigned stamp_;
  int* ring_of_;
  int* entry_of_;
  PathCount* scratch_;  // max_nodes entries: a neighbourhood names a node once

  // Per slot: the kept neighbourhood of the node as best-matching node,
  // valid while kept_generation_ equals generation_.
  const PathCount** kept_;
  int* kept_count_;
  unsigned* kept_generation_;

  // Kept neighbourhoods fill chunks of chunk_entries_ entries, allocated as
  // needed while the budget lasts and reused after a drop.
  int chunk_entries_;
  std::size_t chunks_allowed_;
  std::size_t chunks_made_;
  Chunk* first_chunk_;
  Chunk* chunk_;      // the chunk being filled
  int chunk_used_;
};

}  // namespace quillane::train

#endif
