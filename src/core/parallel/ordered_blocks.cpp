#include "core/parallel/ordered_blocks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/host_services.h"
#include "core/parallel/spin_pause.h"
#include "core/transient_memory.h"

namespace quillane::parallel {
namespace {

struct alignas(host::cache_line_bytes) SlotState {
  std::atomic<int> made{0};  // 1 + the last block made into the slot
};

// Every wait of a run spins on a value that another thread publishes: a
// slot's `made` (stored with release after the block is made, loaded with
// acquire before it is used), `used` (the same, before a slot is made
// again), `next` (a compare-exchange) and `stop`. Each is message passing:
// a waiter only needs the store to become visible, and what was written
// before it with it. None relies on a store staying ordered before a later
// load of another variable, the one order that qemu-user breaks (see
// worker_pool.cpp), so none can wait for ever.
struct Run {
  const OrderedBlocks* blocks;
  SlotState* slots;
  // The first block no thread has taken, and the blocks the calling thread
  // has used, each on a line of its own.
  alignas(host::cache_line_bytes) std::atomic<int> next{0};
  alignas(host::cache_line_bytes) std::atomic<int> used{0};
  std::atomic<bool> stop{false};
  OrderedEnding ending = OrderedEnding::complete;  // the calling thread's
};

// Takes the next block if its slot is free (its block of a ring earlier has
// been used); -1 when there is none to take now, -2 when none is left.
int take_block(Run& run) {
  const OrderedBlocks& b = *run.blocks;
  int block = run.next.load(std::memory_order_relaxed);
  for (;;) {
    if (block >= b.blocks) return -2;
    if (block >= run.used.load(std::memory_order_acquire) + b.slots) return -1;
    if (run.next.compare_exchange_weak(block, block + 1, std::memory_order_relaxed)) {
      return block;
    }
  }
}

void make_block(Run& run, int block, int part) {
  const OrderedBlocks& b = *run.blocks;
  const int slot = block % b.slots;
  b.make(b.context, block, slot, part);
  run.slots[slot].made.store(block + 1, std::memory_order_release);
}

void worker_part(Run& run, int part) {
  while (!run.stop.load(std::memory_order_relaxed)) {
    const int block = take_block(run);
    if (block == -2) return;
    if (block == -1) {
      relax();
      continue;
    }
    make_block(run, block, part);
  }
}

// The calling thread uses every block it can, and makes one when the next
// to use is not made yet.
void calling_part(Run& run) {
  const OrderedBlocks& b = *run.blocks;
  auto halt = [&run](OrderedEnding ending) {
    run.ending = ending;
    run.stop.store(true, std::memory_order_relaxed);
  };
  int used = 0;
  for (unsigned idle = 0; used < b.blocks;) {
    const int slot = used % b.slots;
    if (run.slots[slot].made.load(std::memory_order_acquire) == used + 1) {
      const bool go_on = b.use(b.context, used, slot);
      run.used.store(++used, std::memory_order_release);
      if (!go_on) return halt(OrderedEnding::stopped);
      // Once the last block is used the work is done: no poll after it.
      if (used < b.blocks && host::interrupt_pending()) return halt(OrderedEnding::interrupted);
      idle = 0;
      continue;
    }
    const int block = take_block(run);
    if (block >= 0) {
      if (host::interrupt_pending()) {
        // The block is taken but never made: nothing waits for it.
        return halt(OrderedEnding::interrupted);
      }
      make_block(run, block, 0);
      idle = 0;
      continue;
    }
    // Waiting for a worker's block: poll now and then.
    if (++idle % 4096 == 0 && host::interrupt_pending()) {
      return halt(OrderedEnding::interrupted);
    }
    relax();
  }
}

void ordered_part(void* context, int part, int /*parts*/) {
  Run& run = *static_cast<Run*>(context);
  if (part == 0) {
    calling_part(run);
  } else {
    worker_part(run, part);
  }
}

}  // namespace

OrderedEnding run_ordered_blocks(WorkerPool* pool, const OrderedBlocks& blocks) {
  // Aligned to a cache line: each slot's state on its own.
  auto* states =
      host::transient_cache_aligned_array<SlotState>(static_cast<std::size_t>(blocks.slots));
  for (int s = 0; s < blocks.slots; ++s) new (states + s) SlotState;
  Run run;
  run.blocks = &blocks;
  run.slots = states;
  run_parts(pool, &ordered_part, &run, pool_threads(pool));
  return run.ending;
}

}  // namespace quillane::parallel
