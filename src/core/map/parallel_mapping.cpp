#include "core/strict_fp.h"
#include "core/map/parallel_mapping.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/map/map_data.h"
#include "core/map/tie_records.h"
#include "core/parallel/block_dispatch.h"
#include "core/parallel/worker_pool.h"

namespace quillane::map {
namespace {

// Rows per block: about 4 million squared differences each, so that a
// block takes a millisecond or so, between 16 and 4096 rows.
int rows_per_block(int n_nodes, int n_cols) {
  const double per_row = static_cast<double>(n_nodes) * static_cast<double>(n_cols) + 1.0;
  const double rows = static_cast<double>(1 << 22) / per_row;
  return rows < 16.0 ? 16 : rows > 4096.0 ? 4096 : static_cast<int>(rows);
}

// Candidate nodes each block has room for: two per row, far more than rows
// tie with continuous data. A row that does not fit is searched again in
// the replay, so rows that tie too often fall back to the sequential search.
int candidates_per_block(int block_rows) { return 2 * block_rows + 64; }

template <class T>
T* transient_array(std::size_t count) {
  return static_cast<T*>(host::transient_allocate(count * sizeof(T)));
}

// One round of rows: blocks of block_rows from first_row on.
struct Round {
  RowSearch search;
  int first_row;
  int rows;
  int block_rows;
  int candidate_room;
  TieRecords records;  // entry i for row first_row + i
  int* candidate_nodes;  // candidate_room per block
};

void record_block(void* context, int block, int /*part*/) {
  const Round& round = *static_cast<const Round*>(context);
  const int begin = round.first_row + block * round.block_rows;
  const int last = round.first_row + round.rows;
  const int end = last - begin < round.block_rows ? last : begin + round.block_rows;
  CandidateBuffer buffer{round.candidate_nodes + static_cast<std::size_t>(block) *
                                                     round.candidate_room,
                         round.candidate_room, 0};
  record_rows(round.search, begin, end, round.records.from(block * round.block_rows), buffer);
}

enum class Ending { complete, interrupted, no_nearest_unit };

// Records and replays every round. Holds nothing that needs a destructor:
// the pool is stopped by the caller.
Ending map_in_rounds(parallel::WorkerPool* pool, Round& round, int n_rows, int round_rows,
                     const RowOutputs& out) {
  for (int first = 0; first < n_rows; first += round_rows) {
    round.first_row = first;
    round.rows = n_rows - first < round_rows ? n_rows - first : round_rows;
    const int blocks = (round.rows + round.block_rows - 1) / round.block_rows;
    if (!parallel::run_blocks(pool, blocks, &record_block, &round)) return Ending::interrupted;
    for (int b = 0; b < blocks; ++b) {
      const int begin = first + b * round.block_rows;
      const int end = n_rows - begin < round.block_rows ? n_rows : begin + round.block_rows;
      const int failed =
          replay_rows(round.search, begin, end, round.records.from(b * round.block_rows),
                      round.candidate_nodes + static_cast<std::size_t>(b) * round.candidate_room,
                      out);
      if (failed >= 0) return Ending::no_nearest_unit;
    }
  }
  return Ending::complete;
}

}  // namespace

void map_rows_threaded(int n_rows, int n_nodes, int n_cols, const double* data,
                       const double* weights, double* row_node, double* row_dist, double* hits,
                       DistanceKernel kernel, int poll_every, int threads) {
  const double work = static_cast<double>(n_rows) * n_nodes * (n_cols > 0 ? n_cols : 1);
  if (threads <= 1 || work < least_threaded_work) {
    map_rows(n_rows, n_nodes, n_cols, data, weights, row_node, row_dist, hits, kernel,
             poll_every);
    return;
  }
  Round round{};
  round.search = RowSearch{{data, n_rows}, {weights, n_nodes}, n_nodes, n_cols, 1.0,
                           usable_kernel(kernel)};
  round.block_rows = rows_per_block(n_nodes, n_cols);
  round.candidate_room = candidates_per_block(round.block_rows);
  // Sixteen blocks per thread and round keep the threads evenly busy; the
  // calling thread's replay of a round is short against its recording.
  const long long wanted_rows = 16LL * threads * round.block_rows;
  const int round_rows = wanted_rows < n_rows ? static_cast<int>(wanted_rows) : n_rows;
  const int round_blocks = (round_rows + round.block_rows - 1) / round.block_rows;
  const std::size_t entries = static_cast<std::size_t>(round_rows);
  round.records = TieRecords{transient_array<int>(entries), transient_array<int>(entries),
                             transient_array<int>(entries), transient_array<double>(entries)};
  round.candidate_nodes =
      transient_array<int>(static_cast<std::size_t>(round_blocks) * round.candidate_room);

  parallel::WorkerPool* pool = parallel::start_pool(threads);
  const Ending ending = map_in_rounds(pool, round, n_rows, round_rows,
                                      RowOutputs{row_node, row_dist, hits});
  parallel::stop_pool(pool);
  if (ending == Ending::interrupted) host::check_interrupt();
  if (ending == Ending::no_nearest_unit) host::raise_error_after_draws(no_nearest_unit_message);
}

}  // namespace quillane::map
