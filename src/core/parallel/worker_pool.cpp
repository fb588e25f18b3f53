#include "core/parallel/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#define QUILLANE_POSIX_SIGNALS 1
#else
#define QUILLANE_POSIX_SIGNALS 0
#endif

#include "core/host_services.h"
#include "core/parallel/spin_pause.h"
#include "core/transient_memory.h"

namespace quillane::parallel {
namespace {

// How long a worker that has just run a part keeps spinning for the next
// one before it goes to sleep: long enough to span the calling thread's work
// between two parts of a training run, short enough not to burn a core
// between calls.
constexpr std::chrono::microseconds spin_time{200};

// The longest a sleeping worker waits before it looks at the signal again
// without a notification (see await_signal).
constexpr std::chrono::milliseconds wait_backstop{2};

// Parts are packed into the low bits of the signal word.
constexpr int part_bits = 16;
constexpr std::uint64_t part_mask = (std::uint64_t{1} << part_bits) - 1;
constexpr int largest_pool = static_cast<int>(part_mask);

struct alignas(host::cache_line_bytes) DoneSlot {
  std::atomic<std::uint64_t> generation{0};
};

}  // namespace

struct WorkerPool {
  // generation << part_bits | parts: the job of the calling thread's latest
  // run_parts; the workers wait for it to change.
  alignas(host::cache_line_bytes) std::atomic<std::uint64_t> signal{0};
  // Read by the parts of the current generation only, which the calling
  // thread waits for before it writes them again.
  alignas(host::cache_line_bytes) Job job = nullptr;
  void* context = nullptr;
  std::atomic<int> sleepers{0};
  std::atomic<bool> exiting{false};
  // The calling thread's own fields.
  std::uint64_t generation = 0;
  int workers = 0;
  bool running = false;
  // The pool started before this one that is still running, or null.
  WorkerPool* started_before = nullptr;
  std::mutex* mutex = nullptr;
  std::condition_variable* wake = nullptr;
  std::thread* threads = nullptr;  // workers 1 .. workers at [0 .. workers - 1]
  DoneSlot* done = nullptr;        // indexed by worker, entry 0 unused
};

namespace {

// The next signal after `seen`: spins until `deadline`, then sleeps.
std::uint64_t await_signal(WorkerPool* pool, std::uint64_t seen,
                           std::chrono::steady_clock::time_point deadline) {
  for (unsigned spins = 1;; ++spins) {
    const std::uint64_t signal = pool->signal.load(std::memory_order_acquire);
    if (signal != seen) return signal;
    relax();
    if (spins % 256 == 0 && std::chrono::steady_clock::now() >= deadline) break;
  }
  // Why no wake-up is lost. The sleeper, holding the mutex, announces itself
  // (sleepers += 1) and then reads the signal; publish() writes the signal
  // and then reads sleepers. All four are seq_cst, so they sit in one total
  // order that agrees with each thread's program order: if publish() read
  // sleepers before the increment, its signal store came earlier still, and
  // the sleeper's later load sees the new signal and does not wait. So
  // either the sleeper sees the signal or publish() sees the sleeper; in the
  // second case publish() takes the mutex, which the sleeper holds until
  // wait() releases it atomically, so notify_all() comes after the sleeper
  // waits and wakes it. This is the store-buffering pattern, which the C++
  // memory model forbids for seq_cst operations, and which every processor
  // the library runs on honours (x86 with a locked instruction or mfence,
  // ARM with stlr/ldar, POWER with sync). qemu-user emulating aarch64 on an
  // x86 host does not (it lets a seq_cst store pass a later seq_cst load),
  // so a sleeper there could miss its wake-up: the wait is bounded, and a
  // sleeper looks at the signal again after wait_backstop even without a
  // notification. On hardware the bound never changes what happens.
  std::unique_lock<std::mutex> lock(*pool->mutex);
  pool->sleepers.fetch_add(1, std::memory_order_seq_cst);
  std::uint64_t signal;
  while ((signal = pool->signal.load(std::memory_order_seq_cst)) == seen) {
    pool->wake->wait_for(lock, wait_backstop);
  }
  pool->sleepers.fetch_sub(1, std::memory_order_seq_cst);
  return signal;
}

void worker_main(WorkerPool* pool, int index) {
  std::uint64_t seen = 0;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + spin_time;
  for (;;) {
    const std::uint64_t signal = await_signal(pool, seen, deadline);
    seen = signal;
    if (pool->exiting.load(std::memory_order_acquire)) return;
    const int parts = static_cast<int>(signal & part_mask);
    if (index >= parts) continue;
    pool->job(pool->context, index, parts);
    pool->done[index].generation.store(signal >> part_bits, std::memory_order_release);
    deadline = std::chrono::steady_clock::now() + spin_time;
  }
}

void publish(WorkerPool* pool, int parts) {
  ++pool->generation;
  pool->signal.store(pool->generation << part_bits | static_cast<std::uint64_t>(parts),
                     std::memory_order_seq_cst);
  if (pool->sleepers.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> lock(*pool->mutex);
    pool->wake->notify_all();
  }
}

// The running pools of the calling thread, latest first. A call can run two
// pools at once (a search split over threads and one computed ahead), and
// the host keeps one leave hook, which stops them all.
WorkerPool* running_pools = nullptr;

void stop_running_pools(void*) {
  while (running_pools != nullptr) stop_pool(running_pools);
}

}  // namespace

WorkerPool* start_pool(int threads) {
  if (threads > largest_pool) threads = largest_pool;
  const int wanted = threads > 1 ? threads - 1 : 0;
  auto* pool = new (host::transient_cache_aligned(sizeof(WorkerPool))) WorkerPool;
  if (wanted == 0) return pool;
  pool->mutex = new (host::transient_cache_aligned(sizeof(std::mutex))) std::mutex;
  pool->wake =
      new (host::transient_cache_aligned(sizeof(std::condition_variable))) std::condition_variable;
  pool->threads =
      static_cast<std::thread*>(host::transient_cache_aligned(sizeof(std::thread) * wanted));
  pool->done =
      new (host::transient_cache_aligned(sizeof(DoneSlot) * (wanted + 1))) DoneSlot[wanted + 1];
  pool->running = true;
  pool->started_before = running_pools;
  running_pools = pool;
  host::set_leave_hook(&stop_running_pools, nullptr);

  // Workers start with every signal blocked, so that the host's signal
  // handlers (a user interrupt among them) run on the calling thread.
#if QUILLANE_POSIX_SIGNALS
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
#endif
  for (int w = 1; w <= wanted; ++w) {
    try {
      new (pool->threads + (w - 1)) std::thread(worker_main, pool, w);
    } catch (...) {
      break;
    }
    pool->workers = w;
  }
#if QUILLANE_POSIX_SIGNALS
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  return pool;
}

int pool_threads(const WorkerPool* pool) { return pool->workers + 1; }

void run_parts(WorkerPool* pool, Job job, void* context, int parts) {
  if (parts > pool->workers + 1) parts = pool->workers + 1;
  if (parts <= 1) {
    job(context, 0, 1);
    return;
  }
  pool->job = job;
  pool->context = context;
  publish(pool, parts);
  job(context, 0, parts);
  // Every pass asks all the parts at once, so that their answers travel from
  // their cores together rather than one after the other.
  for (;;) {
    int finished = 0;
    for (int w = 1; w < parts; ++w) {
      finished += pool->done[w].generation.load(std::memory_order_acquire) == pool->generation;
    }
    if (finished == parts - 1) return;
    relax();
  }
}

void stop_pool(WorkerPool* pool) {
  if (!pool->running) return;
  pool->running = false;
  pool->exiting.store(true, std::memory_order_release);
  publish(pool, 0);
  for (int w = 0; w < pool->workers; ++w) {
    pool->threads[w].join();
    pool->threads[w].~thread();
  }
  pool->workers = 0;
  pool->wake->~condition_variable();
  pool->mutex->~mutex();
  for (WorkerPool** link = &running_pools; *link != nullptr; link = &(*link)->started_before) {
    if (*link == pool) {
      *link = pool->started_before;
      break;
    }
  }
  host::set_leave_hook(running_pools != nullptr ? &stop_running_pools : nullptr, nullptr);
}

namespace {

// A run of blocks: the next block to take, and whether to stop taking.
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
  return !dispatch.interrupted;
}

}  // namespace quillane::parallel
