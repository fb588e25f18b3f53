#include "r/mapping_result.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/ieee_bits.h"
#include "core/map/distance_kernel.h"
#include "core/map/map_quality.h"
#include "core/map/mapping.h"
#include "core/map/threaded_mapping.h"
#include "core/transient_memory.h"
#include "r/settings_list.h"
#include "r/settings_list.h"

namespace quillane::r {
namespace {

// Rows between two interrupt polls: a poll costs far less than a row of a
// large map, and even small maps poll several times a second.
constexpr int rows_per_poll = 4096;

// A measure that the rows leave undefined (the core's NaN: the topographic
// error of a one-node map, the variance explained of rows without spread,
// every measure of rows with nothing observed) is NA in R.
SEXP quality_list(const map::MapQuality& q) {
  const char* names[] = {"quantization_error", "mean_squared_distance", "topographic_error",
                         "variance_explained"};
  const double values[] = {q.quantization_error, q.mean_squared_distance, q.topographic_error,
                           q.variance_explained};
  SEXP items[4];
  for (int i = 0; i < 4; ++i) {
    items[i] = PROTECT(Rf_ScalarReal(numeric::is_nan(values[i]) ? NA_REAL : values[i]));
  }
  SEXP list = named_list(names, items, 4);
  UNPROTECT(4);
  return list;
}

}  // namespace

int threads_field(SEXP settings) {
  const int threads = int_field(settings, "threads");
  if (threads == NA_INTEGER || threads < 1) internal_error("field `threads` must be 1 or more");
  return threads;
}

SEXP mapping_result(const double* rows, int n_rows, int n_cols, const MapView& map,
                    bool measure_quality, bool allow_missing, int threads) {
  if (measure_quality && (n_rows < 1 || map.n_nodes < 1)) {
    internal_error("quality measures need rows and nodes");
  }
  SEXP node = PROTECT(Rf_allocVector(REALSXP, n_rows));
  SEXP distance = PROTECT(Rf_allocVector(REALSXP, n_rows));
  double* hits = host::transient_array<double>(static_cast<std::size_t>(map.n_nodes));
  for (int j = 0; j < map.n_nodes; ++j) hits[j] = 0.0;

  const map::DistanceKernel kernel = map::usable_kernel(map::best_kernel());
  host::begin_random();
  // Rows with missing cells take the sequential masked mapping; complete
  // data map across threads with the same bits.
  if (allow_missing) {
    map::map_rows_with_missing(n_rows, map.n_nodes, n_cols, rows, map.weights, REAL(node),
                               REAL(distance), kernel, rows_per_poll);
  } else {
    map::map_rows_threaded(n_rows, map.n_nodes, n_cols, rows, map.weights, REAL(node),
                           REAL(distance), hits, kernel, rows_per_poll, threads);
  }
  host::end_random();

  SEXP items[3];
  items[0] = PROTECT(Rf_coerceVector(node, INTSXP));
  // A row without an observed cell has no node: NA for R.
  int* numbers = INTEGER(items[0]);
  for (int r = 0; r < n_rows; ++r) {
    if (numbers[r] == 0) numbers[r] = NA_INTEGER;
  }
  items[1] = distance;
  items[2] = R_NilValue;
  if (measure_quality) {
    double* scratch = host::transient_array<double>(static_cast<std::size_t>(map.n_nodes));
    const map::QualityInput input{rows,         n_rows,         n_cols, map.weights,
                                  map.grid,     map.n_nodes,    map.topology,
                                  REAL(distance), kernel,       scratch};
    items[2] = quality_list(allow_missing ? map::map_quality_with_missing(input)
                                          : map::map_quality_threaded(input, threads));
  }
  PROTECT(items[2]);
  const char* names[] = {"node", "distance", "quality"};
  SEXP result = named_list(names, items, 3);
  UNPROTECT(4);
  return result;
}

}  // namespace quillane::r
