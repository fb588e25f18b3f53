// Blocks of work made by any thread of a pool and used by the calling
// thread in block order, each as soon as it and every block before it are
// made. The made blocks wait in a ring of slots, so the threads run up to a
// ring's length ahead of the calling thread: a thread that the system holds
// back (on a machine busy with other work) delays only its own block, not
// every thread at the end of a round.
#ifndef QUILLANE_CORE_PARALLEL_ORDERED_BLOCKS_H
#define QUILLANE_CORE_PARALLEL_ORDERED_BLOCKS_H

#include "core/parallel/worker_pool.h"

namespace quillane::parallel {

struct OrderedBlocks {
  int blocks;
  int slots;  // blocks in flight at most, each in slot block % slots
  // Makes block `block` into slot `slot`, on any thread (part 0 is the
  // calling thread); must not call the host.
  void (*make)(void* context, int block, int slot, int part);
  // Uses a made block, on the calling thread, in block order; false stops
  // the run after it.
  bool (*use)(void* context, int block, int slot);
  void* context;
};

enum class OrderedEnding {
  complete,     // every block made and used
  interrupted,  // the calling thread found an interrupt pending
  stopped,      // `use` returned false
};

// Runs the blocks across the pool. The calling thread asks the host whether
// an interrupt is pending (without leaving) before each block it makes and
// after each block it uses but the last; once one is, no further block
// starts, and the
// run ends when the blocks under way are made, before the rest are used.
// The caller must then stop the pool and call host::check_interrupt().
OrderedEnding run_ordered_blocks(WorkerPool* pool, const OrderedBlocks& blocks);

}  // namespace quillane::parallel

#endif
