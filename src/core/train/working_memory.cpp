#include "core/strict_fp.h"
#include "core/train/working_memory.h"

namespace quillane::train {

void prepare_working_memory(WorkingMemory& memory, const TrainingSettings& args, int nodes,
                            int n_offsets) {
  memory.positions.build(args.node_pos, nodes, args.max_nodes);
  memory.neighbours.build(&memory.positions, args.node_pos, args.max_nodes, n_offsets);
  memory.pool.build();
  memory.counted.build(&memory.positions, &memory.neighbours, args.max_nodes,
                       args.counted_paths_cache_bytes);
}

ll_node* neighbours_of_node(WorkingMemory& memory, int origin) {
  memory.neighbours.clear_origins();
  memory.neighbours.add_origin(origin);
  return memory.neighbours.prepend_neighbours(origin, 0.0, memory.pool, nullptr);
}

}  // namespace quillane::train
