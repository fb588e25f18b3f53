/*
 * Sums the terms of a map's quality measures with the help of a worker pool. Workers fill row
 * terms into a ring of slots while the calling thread adds finished blocks in row order; column
 * terms follow once the rows are complete, and quality_from_sums turns the totals into the result.
 * Floating-point sums depend on their order, so the additions stay on one thread. Small inputs go
 * straight to map_quality.
 */
#include "core/strict_fp.h"
#include "core/map/parallel_quality.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/map/parallel_mapping.h"
#include "core/parallel/block_dispatch.h"
#include "core/parallel/ordered_blocks.h"
#include "core/parallel/worker_pool.h"

namespace quillane::map {
namespace {

// Sets the size of a block and of a slot in row_terms, so the two block functions and the
// allocation must agree on it.
constexpr int block_rows = 256;

struct Terms {
  const QualityInput* input;
  // Indexed by part, not by block, so part must stay below the thread count it was allocated for.
  double* scratch;         // n_nodes doubles per part
  RowQuality* row_terms;   // block_rows per slot
  double* column_terms;    // one per column
  QualitySums sums;        // the calling thread's, in row order
};

void row_block(void* context, int block, int slot, int part) {
  const Terms& t = *static_cast<const Terms*>(context);
  double* distances = t.scratch + static_cast<std::size_t>(part) * t.input->n_nodes;
  RowQuality* terms = t.row_terms + static_cast<std::size_t>(slot) * block_rows;
  const int begin = block * block_rows;
  // Comparing the rows left avoids computing begin + block_rows past the int range. With 600 rows,
  // block 2 begins at 512, has 88 left and ends at 600.
  const int end = t.input->n_rows - begin < block_rows ? t.input->n_rows : begin + block_rows;
  for (int r = begin; r < end; ++r) terms[r - begin] = row_quality(*t.input, r, distances);
}

// Adds a block's terms to the sums, row after row.
bool add_block(void* context, int block, int slot) {
  Terms& t = *static_cast<Terms*>(context);
  const QualityInput& in = *t.input;
  const RowQuality* terms = t.row_terms + static_cast<std::size_t>(slot) * block_rows;
  const int begin = block * block_rows;
  const int end = in.n_rows - begin < block_rows ? in.n_rows : begin + block_rows;
  for (int r = begin; r < end; ++r) {
    t.sums.distance_sum += in.row_distance[r];
    t.sums.squared_sum += terms[r - begin].squared_distance;
    if (terms[r - begin].not_adjacent) t.sums.not_adjacent += 1.0;
  }
  return true;
}

// Needs no scratch and writes just its own column's entry, so columns may finish in any order.
void column_block(void* context, int column, int /*part*/) {
  const Terms& t = *static_cast<const Terms*>(context);
  t.column_terms[column] = column_squares(*t.input, column);
}

// The row terms summed in row order, then the column terms in column order.
bool sum_terms(parallel::WorkerPool* pool, Terms& t, int slots) {
  const QualityInput& in = *t.input;
  const int blocks = (in.n_rows + block_rows - 1) / block_rows;
  const parallel::OrderedEnding ending = parallel::run_ordered_blocks(
      pool, parallel::OrderedBlocks{blocks, slots, &row_block, &add_block, &t});
  // The sums are partial here, so the caller must not use them.
  if (ending != parallel::OrderedEnding::complete) return false;
  if (!parallel::run_blocks(pool, in.n_cols, &column_block, &t)) return false;
  for (int c = 0; c < in.n_cols; ++c) t.sums.total_squares += t.column_terms[c];
  return true;
}

}  // namespace

MapQuality map_quality_threaded(const QualityInput& in, int threads) {
  // Multiplied as doubles, since the product could overflow an int.
  const double work = static_cast<double>(in.n_rows) * in.n_nodes * (in.n_cols > 0 ? in.n_cols : 1);
  if (threads <= 1 || work < least_threaded_work) return map_quality(in);
  const int blocks = (in.n_rows + block_rows - 1) / block_rows;
  // With 8 threads and 100000 rows there are 391 blocks and 128 slots; with 600 rows, 3 blocks
  // need just 3 slots.
  const long long wanted_slots = 16LL * threads;
  const int slots = wanted_slots < blocks ? static_cast<int>(wanted_slots) : blocks;
  Terms t{&in, nullptr, nullptr, nullptr, QualitySums{0.0, 0.0, 0.0, 0.0}};
  t.scratch = static_cast<double*>(host::transient_allocate(
      sizeof(double) * static_cast<std::size_t>(threads) * static_cast<std::size_t>(in.n_nodes)));
  t.row_terms = static_cast<RowQuality*>(host::transient_allocate(
      sizeof(RowQuality) * static_cast<std::size_t>(slots) * block_rows));
  t.column_terms = static_cast<double*>(host::transient_allocate(
      sizeof(double) * static_cast<std::size_t>(in.n_cols > 0 ? in.n_cols : 1)));

  parallel::WorkerPool* pool = parallel::start_pool(threads);
  const bool complete = sum_terms(pool, t, slots);
  // Stops the pool on both outcomes, before the interrupt check below can leave the call and skip
  // it.
  parallel::stop_pool(pool);
  // Only an interrupt stops the sums, and this leaves the call.
  if (!complete) host::check_interrupt();
  return quality_from_sums(in, t.sums);
}

}  // namespace quillane::map
