/*
 * Records the ties of a data matrix's rows against a map, and checks candidate nodes that come
 * back from elsewhere. record_data drives the work: it validates the settings, obtains the rows on
 * the map's scale, allocates the output arrays, and only then starts the pool that fills them. The
 * matching column counts established by check_record_settings are what row_search relies on.
 */
#include "r/tie_recording.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/parallel/worker_pool.h"
#include "core/transient_memory.h"
#include "r/mapping_result.h"
#include "r/scaled_data.h"

namespace quillane::r {
namespace {

// `center` and `scale` may be NULL here; scaled_data checks that both or neither are given and
// that their lengths fit the data.
const Field record_fields[] = {
    {"weights", REALSXP, any_length, false},
    {"center", REALSXP, any_length, true},
    {"scale", REALSXP, any_length, true},
    {"threads", INTSXP, 1, false},
};

}  // namespace

RecordSettings check_record_settings(SEXP settings, SEXP data) {
  check_fields(settings, "the record settings", record_fields,
               sizeof record_fields / sizeof record_fields[0]);
  const MatrixShape x = matrix_shape(data, "the data to map");
  SEXP weights = field(settings, "weights");
  const MatrixShape w = matrix_shape(weights, "field `weights`");
  if (w.cols != x.cols) internal_error("the map has %d columns, the data %d", w.cols, x.cols);
  return RecordSettings{x, w, weights};
}

map::RowSearch row_search(const double* rows, const RecordSettings& c) {
  return map::RowSearch{{rows, c.x.rows}, {REAL_RO(c.weights), c.w.rows}, c.w.rows, c.x.cols,
                        1.0, map::usable_kernel(map::best_kernel())};
}

RecordedRows record_data(SEXP settings, SEXP data) {
  const RecordSettings c = check_record_settings(settings, data);
  const int threads = threads_field(settings);
  const double* rows = scaled_data(settings, data, c.x);
  const std::size_t n = static_cast<std::size_t>(c.x.rows);
  const map::RecordLayout layout = map::record_layout(c.w.rows, c.x.cols);
  // One array holds the candidates of all blocks, candidate_room entries for each: 3 blocks with
  // room for 1000 need 3000 ints. The product is taken in size_t so that it does not overflow int.
  const RecordedRows recorded{
      c.x.rows, row_search(rows, c), layout,
      map::TieRecords{host::transient_array<int>(n), host::transient_array<int>(n),
                      host::transient_array<int>(n), host::transient_array<double>(n)},
      host::transient_array<int>(static_cast<std::size_t>(map::layout_blocks(layout, c.x.rows)) *
                                 layout.candidate_room)};

  parallel::WorkerPool* pool = parallel::start_pool(threads);
  const bool complete = map::record_blocks_with_missing(
      pool, recorded.search, 0, c.x.rows, recorded.records, recorded.candidate_nodes, layout);
  parallel::stop_pool(pool);
  // The poll comes after stop_pool because an interrupt may leave this call at once, which would
  // skip stopping the threads.
  if (!complete) host::check_interrupt();
  return recorded;
}

// The length is compared first so that the loop cannot read past the end of the vector.
void check_candidate_nodes(SEXP nodes, R_xlen_t total, int n_nodes, const char* what) {
  if (Rf_xlength(nodes) != total) {
    internal_error("%s name %lld candidate nodes, not %lld", what,
                   static_cast<long long>(Rf_xlength(nodes)), static_cast<long long>(total));
  }
  const int* node = INTEGER_RO(nodes);
  for (R_xlen_t i = 0; i < total; ++i) {
    // Nodes count from 0: on a map of 150 nodes, 149 passes and 150 fails. R's NA integer is the
    // smallest int, so the negative test rejects it too.
    if (node[i] < 0 || node[i] >= n_nodes) internal_error("a candidate node is not on the map");
  }
}

}  // namespace quillane::r
