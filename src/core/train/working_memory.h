// Working memory of one training call: the index of the live nodes'
// positions, the indexed neighbour search with its origin marks, the pool of
// list entries and the kept counted neighbourhoods. All of it comes from the host's transient memory,
// which the host reclaims however the call ends, so nothing here is ever
// released and nothing needs a destructor.
#ifndef QUILLANE_CORE_TRAIN_WORKING_MEMORY_H
#define QUILLANE_CORE_TRAIN_WORKING_MEMORY_H

#include <type_traits>

#include "core/grid/component_split.h"
#include "core/grid/indexed_neighbours.h"
#include "core/grid/node_pool.h"
#include "core/grid/position_index.h"
#include "core/train/counted_neighbourhood.h"
#include "core/train/training_settings.h"

namespace quillane::train {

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
void prepare_working_memory(WorkingMemory& memory, const TrainingSettings& args, int nodes,
                            int n_offsets);

// The neighbours of one node among the live nodes, in descending node
// index, each with adrate 0.0: the growth step's queries.
ll_node* neighbours_of_node(WorkingMemory& memory, int origin);

}  // namespace quillane::train

#endif
