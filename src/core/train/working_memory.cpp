/*
 * Sets up the structures one training call shares, the position index before the neighbour search
 * and counted neighbourhoods that are given its address, and then answers single-node neighbour
 * queries from them.
 */
#include "core/strict_fp.h"
#include "core/train/working_memory.h"

#include <cstddef>

#include "core/host_services.h"

namespace quillane::train {

void prepare_working_memory(WorkingMemory& memory, const TrainingSettings& args, int nodes,
                            int n_offsets) {
  memory.positions.build(args.node_pos, nodes, args.max_nodes);
  memory.neighbours.build(&memory.positions, args.node_pos, args.max_nodes, n_offsets);
  memory.pool.build();
  memory.counted.build(&memory.positions, &memory.neighbours, args.max_nodes,
                       args.counted_paths_cache_bytes);
  memory.row_buffer = nullptr;
  if (args.counted_paths) {
    // A negative count cast to size_t would wrap to a huge size, so it counts as 0.
    const std::size_t cols = args.n_cols > 0 ? static_cast<std::size_t>(args.n_cols) : 0;
    const std::size_t y_cols =
        args.response.cols > 0 ? static_cast<std::size_t>(args.response.cols) : 0;
    // With 3 data and 2 response columns this takes 5 doubles; without counted paths the pointer
    // stays null.
    memory.row_buffer =
        static_cast<double*>(host::transient_allocate((cols + y_cols) * sizeof(double)));
  }
  memory.components = grid::ComponentSearch{};
  if (args.pruning == Pruning::connected) {
    grid::prepare_component_search(memory.components, args.max_nodes);
  }
}

ll_node* neighbours_of_node(WorkingMemory& memory, int origin) {
  // Origin marks outlast a query, so earlier ones are cleared to leave this node the sole origin.
  memory.neighbours.clear_origins();
  memory.neighbours.add_origin(origin);
  return memory.neighbours.prepend_neighbours(origin, 0.0, memory.pool, nullptr);
}

}  // namespace quillane::train
