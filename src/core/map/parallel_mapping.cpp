/*
 * Splits the rows into blocks whose distances and ties are recorded on several threads, each block
 * into a slot of a shared ring, while the replay in row order makes the draws and writes the
 * outputs. Recording draws nothing, so blocks may finish in any order and the random stream is
 * still used as on one thread. The arrays are allocated before the pool starts, and the pool is
 * stopped before this code raises.
 */
#include "core/strict_fp.h"
#include "core/map/parallel_mapping.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/map/map_data.h"
#include "core/map/parallel_records.h"
#include "core/map/tie_records.h"
#include "core/parallel/ordered_blocks.h"
#include "core/parallel/worker_pool.h"

namespace quillane::map {
namespace {

// No constructor runs on this memory, so T must be a plain type such as int or double.
template <class T>
T* transient_array(std::size_t count) {
  return static_cast<T*>(host::transient_allocate(count * sizeof(T)));
}

// Blocks of rows recorded into a ring of slots and replayed in row order.
struct Mapping {
  RowSearch search;
  RecordLayout layout;
  int n_rows;
  TieRecords records;    // block_rows entries per slot
  int* candidate_nodes;  // candidate_room per slot
  RowOutputs out;
};

int block_end(const Mapping& m, int begin) {
  // The last block may be short: with 150 rows in blocks of 64, the block at 128 ends at 150.
  return m.n_rows - begin < m.layout.block_rows ? m.n_rows : begin + m.layout.block_rows;
}

// May run on a worker, so it must not call the host, and it writes only within its own slot. The
// block number selects the rows, the slot number the storage.
void record_block(void* context, int block, int slot, int /*part*/) {
  const Mapping& m = *static_cast<const Mapping*>(context);
  const int begin = block * m.layout.block_rows;
  CandidateBuffer buffer{
      m.candidate_nodes + static_cast<std::size_t>(slot) * m.layout.candidate_room,
      m.layout.candidate_room, 0};
  record_rows(m.search, begin, block_end(m, begin),
              m.records.from(slot * m.layout.block_rows), buffer);
}

// False at a row that no node qualifies for, which ends the mapping.
bool replay_block(void* context, int block, int slot) {
  // A negative result from replay_rows means that the whole block was mapped, so the next block
  // may follow.
  const Mapping& m = *static_cast<const Mapping*>(context);
  const int begin = block * m.layout.block_rows;
  return replay_rows(m.search, begin, block_end(m, begin),
                     m.records.from(slot * m.layout.block_rows),
                     m.candidate_nodes + static_cast<std::size_t>(slot) * m.layout.candidate_room,
                     m.out, /*poll_every=*/0) < 0;  // the blocks' own polls suffice
}

}  // namespace

void map_rows_threaded(int n_rows, int n_nodes, int n_cols, const double* data,
                       const double* weights, double* row_node, double* row_dist, double* hits,
                       DistanceKernel kernel, int poll_every, int threads) {
  // Multiplied as doubles because the product can pass the int range: 100000 rows x 400 nodes x
  // 100 columns is 4e9. Zero columns count as one, as the nodes are still scanned.
  const double work = static_cast<double>(n_rows) * n_nodes * (n_cols > 0 ? n_cols : 1);
  if (threads <= 1 || work < least_threaded_work) {
    map_rows(n_rows, n_nodes, n_cols, data, weights, row_node, row_dist, hits, kernel,
             poll_every);
    return;
  }
  Mapping m{};
  m.search = RowSearch{{data, n_rows}, {weights, n_nodes}, n_nodes, n_cols, 1.0,
                       usable_kernel(kernel)};
  m.layout = record_layout(n_nodes, n_cols);
  m.n_rows = n_rows;
  m.out = RowOutputs{row_node, row_dist, hits};
  const int blocks = layout_blocks(m.layout, n_rows);
  // Sixteen blocks in flight per thread let the others run on while one is
  // held back.
  const long long wanted_slots = 16LL * threads;
  // The slots bound the memory whatever the number of rows: 4 threads want 64 slots, but 10 blocks
  // need only 10.
  const int slots = wanted_slots < blocks ? static_cast<int>(wanted_slots) : blocks;
  const std::size_t entries = static_cast<std::size_t>(slots) * m.layout.block_rows;
  m.records = TieRecords{transient_array<int>(entries), transient_array<int>(entries),
                         transient_array<int>(entries), transient_array<double>(entries)};
  m.candidate_nodes =
      transient_array<int>(static_cast<std::size_t>(slots) * m.layout.candidate_room);

  parallel::WorkerPool* pool = parallel::start_pool(threads);
  const parallel::OrderedEnding ending = parallel::run_ordered_blocks(
      pool, parallel::OrderedBlocks{blocks, slots, &record_block, &replay_block, &m});
  // The workers must have ended before either raise below, since their context m lives in this
  // stack frame.
  parallel::stop_pool(pool);
  // Both leave the call.
  if (ending == parallel::OrderedEnding::interrupted) host::check_interrupt();
  if (ending == parallel::OrderedEnding::stopped) {
    host::raise_error_after_draws(no_nearest_unit_message);
  }
}

}  // namespace quillane::map
