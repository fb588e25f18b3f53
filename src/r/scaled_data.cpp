#include "r/scaled_data.h"

#include <cstddef>

#include "core/data/column_statistics.h"
#include "core/host_services.h"
#include "core/parallel/worker_pool.h"
#include "core/transient_memory.h"
#include "r/mapping_result.h"

namespace quillane::r {
namespace {

// Below this many cells the scaled copy is written by the calling thread
// alone: starting the workers would cost more than they save.
constexpr std::size_t cells_per_thread_start = std::size_t{1} << 18;

struct ScalingJob {
  const double* data;
  int n_rows;
  int n_cols;
  const double* center;
  const double* scale;
  double* out;
};

// Part `part` of `parts` scales its own run of whole columns; every cell is
// computed as the single-threaded scaling computes it.
void scale_column_range(void* context, int part, int parts) {
  const auto& job = *static_cast<const ScalingJob*>(context);
  const int first = static_cast<int>(static_cast<long long>(job.n_cols) * part / parts);
  const int last = static_cast<int>(static_cast<long long>(job.n_cols) * (part + 1) / parts);
  const std::size_t at = static_cast<std::size_t>(first) * static_cast<std::size_t>(job.n_rows);
  scaling::apply_scaling(job.data + at, job.n_rows, last - first, job.center + first,
                         job.scale + first, job.out + at);
}

}  // namespace

const double* scaled_data(SEXP settings, SEXP data, MatrixShape shape) {
  SEXP center = field(settings, "center");
  SEXP scale = field(settings, "scale");
  if ((center == R_NilValue) != (scale == R_NilValue)) {
    internal_error("fields `center` and `scale` must be given together");
  }
  if (center == R_NilValue) return REAL_RO(data);
  if (Rf_xlength(center) != shape.cols || Rf_xlength(scale) != shape.cols) {
    internal_error("fields `center` and `scale` need one value per column");
  }
  const std::size_t size = static_cast<std::size_t>(shape.rows) * shape.cols;
  double* out = host::transient_array<double>(size);
  ScalingJob job{REAL_RO(data), shape.rows, shape.cols, REAL_RO(center), REAL_RO(scale), out};
  const int threads = threads_field(settings);
  if (threads < 2 || shape.cols < 2 || size < cells_per_thread_start) {
    scale_column_range(&job, 0, 1);
    return out;
  }
  parallel::WorkerPool* pool = parallel::start_pool(threads);
  const int workers = parallel::pool_threads(pool);
  parallel::run_parts(pool, scale_column_range, &job, workers < shape.cols ? workers : shape.cols);
  parallel::stop_pool(pool);
  return out;
}

}  // namespace quillane::r
