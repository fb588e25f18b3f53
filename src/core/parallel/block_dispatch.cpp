/*
 * Threads claim blocks from one shared counter until it runs out or the stop flag is set; both
 * live on run_blocks' stack, since run_parts returns only after every part has.
 */
#include "core/parallel/block_dispatch.h"

#include <atomic>

#include "core/host_services.h"

namespace quillane::parallel {
namespace {

struct Dispatch {
  int blocks;
  BlockWork work;
  void* context;
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  bool interrupted = false;  // written and read by the calling thread only
};

void take_blocks(void* context, int part, int /*parts*/) {
  auto* d = static_cast<Dispatch*>(context);
  for (;;) {
    if (part == 0 && host::interrupt_pending()) {
      d->interrupted = true;
      d->stop.store(true, std::memory_order_relaxed);
    }
    if (d->stop.load(std::memory_order_relaxed)) return;
    // Relaxed order is enough, as atomicity alone makes each index unique. Each thread overshoots
    // once: 5 blocks on 3 threads leave next at 8.
    const int block = d->next.fetch_add(1, std::memory_order_relaxed);
    if (block >= d->blocks) return;
    d->work(d->context, block, part);
  }
}

}  // namespace

bool run_blocks(WorkerPool* pool, int blocks, BlockWork work, void* context) {
  Dispatch dispatch{blocks, work, context};
  const int threads = pool_threads(pool);
  run_parts(pool, &take_blocks, &dispatch, blocks < threads ? blocks : threads);
  // An interrupt seen at the calling thread's final poll gives false even if all blocks ran.
  return !dispatch.interrupted;
}

}  // namespace quillane::parallel
