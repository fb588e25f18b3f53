#include "core/strict_fp.h"
#include "core/map/parallel_mapping.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/map/map_data.h"
#include "core/map/parallel_records.h"
#include "core/map/tie_records.h"
#include "core/parallel/worker_pool.h"

namespace quillane::map {
namespace {

template <class T>
T* transient_array(std::size_t count) {
  return static_cast<T*>(host::transient_allocate(count * sizeof(T)));
}

// The working memory of one round of rows.
struct Round {
  RowSearch search;
  RecordLayout layout;
  int rows;              // rows per round
  TieRecords records;    // one entry per row of the round
  int* candidate_nodes;  // the layout's room for each block of the round
};

enum class Ending { complete, interrupted, no_nearest_unit };

// Records and replays every round. Holds nothing that needs a destructor:
// the pool is stopped by the caller.
Ending map_in_rounds(parallel::WorkerPool* pool, const Round& round, int n_rows,
                     const RowOutputs& out) {
  const int block_rows = round.layout.block_rows;
  for (int first = 0; first < n_rows; first += round.rows) {
    const int rows = n_rows - first < round.rows ? n_rows - first : round.rows;
    if (!record_blocks(pool, round.search, first, rows, round.records, round.candidate_nodes,
                       round.layout)) {
      return Ending::interrupted;
    }
    for (int b = 0; b < layout_blocks(round.layout, rows); ++b) {
      const int begin = first + b * block_rows;
      const int end = n_rows - begin < block_rows ? n_rows : begin + block_rows;
      const int* candidates =
          round.candidate_nodes + static_cast<std::size_t>(b) * round.layout.candidate_room;
      if (replay_rows(round.search, begin, end, round.records.from(b * block_rows), candidates,
                      out) >= 0) {
        return Ending::no_nearest_unit;
      }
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
  round.layout = record_layout(n_nodes, n_cols);
  // Sixteen blocks per thread and round keep the threads evenly busy; the
  // calling thread's replay of a round is short against its recording.
  const long long wanted_rows = 16LL * threads * round.layout.block_rows;
  round.rows = wanted_rows < n_rows ? static_cast<int>(wanted_rows) : n_rows;
  const std::size_t entries = static_cast<std::size_t>(round.rows);
  round.records = TieRecords{transient_array<int>(entries), transient_array<int>(entries),
                             transient_array<int>(entries), transient_array<double>(entries)};
  round.candidate_nodes =
      transient_array<int>(static_cast<std::size_t>(layout_blocks(round.layout, round.rows)) *
                           round.layout.candidate_room);

  parallel::WorkerPool* pool = parallel::start_pool(threads);
  const Ending ending = map_in_rounds(pool, round, n_rows, RowOutputs{row_node, row_dist, hits});
  parallel::stop_pool(pool);
  // Both leave the call.
  if (ending == Ending::interrupted) host::check_interrupt();
  if (ending == Ending::no_nearest_unit) host::raise_error_after_draws(no_nearest_unit_message);
}

}  // namespace quillane::map
