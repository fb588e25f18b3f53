#include "core/strict_fp.h"
#include "core/map/parallel_quality.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/map/parallel_mapping.h"
#include "core/parallel/block_dispatch.h"
#include "core/parallel/worker_pool.h"

namespace quillane::map {
namespace {

// Rows per block and per round, as the threaded mapping takes them.
constexpr int block_rows = 256;
constexpr int blocks_per_thread = 16;

struct Terms {
  const QualityInput* input;
  double* scratch;  // n_nodes doubles per part
  int first_row;
  int rows;
  RowQuality* rows_terms;  // entry i for row first_row + i
  double* column_terms;    // one per column
};

void row_block(void* context, int block, int part) {
  const Terms& t = *static_cast<const Terms*>(context);
  double* distances = t.scratch + static_cast<std::size_t>(part) * t.input->n_nodes;
  const int begin = block * block_rows;
  const int end = t.rows - begin < block_rows ? t.rows : begin + block_rows;
  for (int i = begin; i < end; ++i) {
    t.rows_terms[i] = row_quality(*t.input, t.first_row + i, distances);
  }
}

void column_block(void* context, int column, int /*part*/) {
  const Terms& t = *static_cast<const Terms*>(context);
  t.column_terms[column] = column_squares(*t.input, column);
}

enum class Ending { complete, interrupted };

// Every round's row terms, summed in row order, then the column terms,
// summed in column order.
Ending sum_terms(parallel::WorkerPool* pool, Terms& t, int round_rows, QualitySums& sums) {
  const QualityInput& in = *t.input;
  for (int first = 0; first < in.n_rows; first += round_rows) {
    t.first_row = first;
    t.rows = in.n_rows - first < round_rows ? in.n_rows - first : round_rows;
    const int blocks = (t.rows + block_rows - 1) / block_rows;
    if (!parallel::run_blocks(pool, blocks, &row_block, &t)) return Ending::interrupted;
    for (int i = 0; i < t.rows; ++i) {
      sums.distance_sum += in.row_distance[first + i];
      sums.squared_sum += t.rows_terms[i].squared_distance;
      if (t.rows_terms[i].not_adjacent) sums.not_adjacent += 1.0;
    }
  }
  if (!parallel::run_blocks(pool, in.n_cols, &column_block, &t)) return Ending::interrupted;
  for (int c = 0; c < in.n_cols; ++c) sums.total_squares += t.column_terms[c];
  return Ending::complete;
}

}  // namespace

MapQuality map_quality_threaded(const QualityInput& in, int threads) {
  const double work = static_cast<double>(in.n_rows) * in.n_nodes * (in.n_cols > 0 ? in.n_cols : 1);
  if (threads <= 1 || work < least_threaded_work) return map_quality(in);
  const long long wanted_rows = static_cast<long long>(blocks_per_thread) * threads * block_rows;
  const int round_rows = wanted_rows < in.n_rows ? static_cast<int>(wanted_rows) : in.n_rows;
  Terms t{&in, nullptr, 0, 0, nullptr, nullptr};
  t.scratch = static_cast<double*>(host::transient_allocate(
      sizeof(double) * static_cast<std::size_t>(threads) * static_cast<std::size_t>(in.n_nodes)));
  t.rows_terms = static_cast<RowQuality*>(
      host::transient_allocate(sizeof(RowQuality) * static_cast<std::size_t>(round_rows)));
  t.column_terms = static_cast<double*>(host::transient_allocate(
      sizeof(double) * static_cast<std::size_t>(in.n_cols > 0 ? in.n_cols : 1)));

  parallel::WorkerPool* pool = parallel::start_pool(threads);
  QualitySums sums{0.0, 0.0, 0.0, 0.0};
  const Ending ending = sum_terms(pool, t, round_rows, sums);
  parallel::stop_pool(pool);
  if (ending == Ending::interrupted) host::check_interrupt();
  return quality_from_sums(in, sums);
}

}  // namespace quillane::map
