// A pool of worker threads for one call of the library. The calling thread
// hands out a job in parts and runs part 0 itself; the workers run the
// others. Workers never call the host: every host service (draws, polls,
// output, memory, errors) stays on the calling thread.
//
// The pool lives in the host's transient memory and is plain data to the
// code that holds it: nothing needs a destructor, so the call may be
// abandoned by longjmp at any host call. To make that safe the pool
// registers the host's leave hook, which stops and joins the workers before
// the host leaves the call; a call that ends normally stops the pool itself.
#ifndef QUILLANE_CORE_PARALLEL_WORKER_POOL_H
#define QUILLANE_CORE_PARALLEL_WORKER_POOL_H

namespace quillane::parallel {

// One part of a job: job(context, part, parts) for part 0 .. parts - 1.
using Job = void (*)(void* context, int part, int parts);

struct WorkerPool;

// Starts threads - 1 workers, fewer when the system refuses more threads (a
// pool of none runs every job on the calling thread alone). Allocates its
// memory from the host before the first worker starts; waiting workers spin
// for a moment and then sleep.
WorkerPool* start_pool(int threads);

// The workers plus the calling thread.
int pool_threads(const WorkerPool* pool);

// Runs parts 1 .. parts - 1 on workers and part 0 on the calling thread, and
// returns once every part has finished. parts must lie from 1 to
// pool_threads(). Everything the calling thread wrote before the call is
// seen by the parts, and everything they wrote is seen after it.
void run_parts(WorkerPool* pool, Job job, void* context, int parts);

// Stops and joins the workers and removes the leave hook. Safe to call
// twice; the pool must not be used afterwards.
void stop_pool(WorkerPool* pool);

// Blocks of work spread over a pool, handed out in order to whichever
// thread is free, with the calling thread polling for a user interrupt in
// between.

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
