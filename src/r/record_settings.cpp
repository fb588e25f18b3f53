/*
 * Checks a call's settings and data against each other, then builds from the checked shapes and
 * weights the description of a nearest-node search.
 */
#include "r/record_settings.h"

#include "core/map/distance_kernel.h"

namespace quillane::r {
namespace {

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
  // row_search passes one column count for both matrices, so a narrower map would be read past its
  // end.
  if (w.cols != x.cols) internal_error("the map has %d columns, the data %d", w.cols, x.cols);
  return RecordSettings{x, w, weights};
}

map::RowSearch row_search(const double* rows, const RecordSettings& c) {
  // REAL_RO points into R's own vector, so the settings list must stay protected while the search
  // is in use.
  return map::RowSearch{{rows, c.x.rows}, {REAL_RO(c.weights), c.w.rows}, c.w.rows, c.x.cols,
                        1.0, map::usable_kernel(map::best_kernel())};
}

}  // namespace quillane::r
