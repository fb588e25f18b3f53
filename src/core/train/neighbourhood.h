// The neighbourhood of a sample's best-matching node, listed and counted,
// the weight update that moves it towards the drawn row, and the working
// memory of one training call that both are built from.
//
// Listed, the neighbourhood names a node of ring k once for every entry of
// ring k - 1 next to it, so once for every shortest grid path from the
// best-matching node to it, and the list doubles with every ring. Counted,
// each node appears once, with its ring and its number of paths. The
// counted neighbourhoods of a ring count are kept, one per best-matching
// node as it first comes up, within a memory budget, for as long as the node
// set stands (all through the smoothing phase, and between the growths and
// prunings of the growing phase); a change of ring count or of the nodes
// drops them.
//
// The working memory (the index of the live nodes' positions, the indexed
// neighbour search with its origin marks, the pool of list entries and the
// kept counted neighbourhoods) all comes from the host's transient memory,
// which the host reclaims however the call ends, so nothing here is ever
// released and nothing needs a destructor: the call may be abandoned at any
// time.
#ifndef QUILLANE_CORE_TRAIN_NEIGHBOURHOOD_H
#define QUILLANE_CORE_TRAIN_NEIGHBOURHOOD_H

// The weight update below is arithmetic in every file that includes this.
#include "core/strict_fp.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/grid/component_split.h"
#include "core/grid/neighbours.h"
#include "core/grid/node_list.h"
#include "core/grid/position_index.h"
#include "core/train/trainer_state.h"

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

// The counted neighbourhoods of one call, kept from sample to sample: plain
// data in transient memory, allocated at the first use.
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
  // Grows the per-slot tables to the position index's slots.
  void follow_index();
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
  int slots_;  // the room of the per-slot tables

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
  PathCount* scratch_;  // slots_ entries: a neighbourhood names a live node once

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

// Working memory of one training call.
struct WorkingMemory {
  grid::PositionIndex positions;
  grid::IndexedNeighbours neighbours;
  grid::NodePool pool;
  NeighbourhoodCache counted;
  // With counted neighbourhoods: the drawn row, data columns then response
  // columns.
  double* row_buffer;
  // With connected pruning: the search that tells whether a removal splits
  // the grid.
  grid::ComponentSearch components;
};

// The call may be abandoned by longjmp at any host call while this is live.
static_assert(std::is_trivially_destructible_v<WorkingMemory>,
              "working memory must not need a destructor");

// Files the call's starting nodes and prepares the search and the pool.
void prepare_working_memory(WorkingMemory& memory, const TrainingSettings& settings, int nodes,
                            int n_offsets);

// The neighbours of one node among the live nodes, in descending node
// index, each with adrate 0.0: the growth step's queries.
ll_node* neighbours_of_node(WorkingMemory& memory, int origin);

// The weight update of one weight w towards its row's value x, for every
// column of every node a neighbourhood moves, data and response alike:
// ((x - w) x rate) x adrate + w.
inline double moved_weight(double x, double w, double rate, double adrate) {
  return ((x - w) * rate) * adrate + w;
}

// The adrate of ring `ring` (0 for the best-matching node) of a
// neighbourhood of `rings` rings: 1.0 for the best-matching node, and
// m / (cur_radius + 1) with m = rings - ring + 1 for the others, so that the
// nearest ring gets the largest factor.
inline double ring_adrate(int rings, int ring, double cur_radius) {
  return ring == 0 ? 1.0 : static_cast<double>(rings - ring + 1) / (cur_radius + 1.0);
}

inline constexpr const char* list_limit_message =
    "The neighbourhood list of a sample grew past its limit of entries (it names a node once "
    "per shortest grid path, doubling with every ring): lower the radius.";

// Builds the list: bmu with adrate 1.0, then ring after ring of the live
// nodes next to the list so far, ring k (1 to ring_count(cur_radius)) with
// ring_adrate(). Stops at the first empty ring, after which every further
// ring would be empty too. The entries come from the call's list pool. A
// list that would pass the settings' list_entry_limit is released and the
// call raises list_limit_message.
ll_node* build_neighbourhood(const TrainerState& state);

// Moves the data weights, then the response weights, of every list entry in
// list order by moved_weight().
void update_weights(const TrainerState& state, const ll_node* list);

// The same update from the counted neighbourhood of the sample's
// best-matching node with ring_count(cur_radius) rings: each node moved once
// per path, one update after the other, in the same arithmetic; the weights
// come out as from the listed neighbourhood, bit for bit. A row with missing
// (NaN) cells moves the data weights of its observed columns only, and the
// whole response row, as update_observed_weights() moves a list.
void update_weights(const TrainerState& state, CountedNeighbourhood neighbourhood);

// The same update for the neighbourhood's nodes from first to end - 1 only,
// with the drawn row copied into row_buffer (room for the data and the
// response columns): a thread that owns those nodes moves them, and leaves
// the others to their owners. No two nodes share a weight, so the calls
// over disjoint ranges give together the bits of the whole update.
void update_weights_of_nodes(const TrainerState& state, CountedNeighbourhood neighbourhood,
                             int first, int end, double* row_buffer);

}  // namespace quillane::train

#endif
