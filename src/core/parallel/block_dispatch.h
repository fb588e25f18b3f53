// Blocks of work spread over a worker pool, handed out in order to whichever
// thread is free, with the calling thread polling for a user interrupt in
// between.
#ifndef QUILLANE_CORE_PARALLEL_BLOCK_DISPATCH_H
#define QUILLANE_CORE_PARALLEL_BLOCK_DISPATCH_H

#include "core/parallel/worker_pool.h"

namespace quillane::parallel {

// One block: work(context, block, part), where part (0 for the calling
// thread) tells the threads apart, for per-thread scratch memory.
using BlockWork = void (*)(void* context, int block, int part);

// Runs every block 0 .. blocks - 1 once, across the pool. Before each block
// it takes, the calling thread asks the host whether an interrupt is
// pending (without leaving); once one is, no further block starts and the
// call returns false when the blocks under way are done. The caller must
// then stop the pool and call host::check_interrupt(). Returns true when
// every block ran.
bool run_blocks(WorkerPool* pool, int blocks, BlockWork work, void* context);

}  // namespace quillane::parallel

#endif
