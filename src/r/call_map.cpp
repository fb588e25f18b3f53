// The front end's mapping entry: quillane_map(settings, data).
//
// `data` is on the data's own scale and read in place; with a centre and a
// scale in the settings, the rows are scaled into transient memory first.
// Returns every row's nearest node and distance and, when asked for, the
// quality measures of the map on these rows; with `allow_missing`, rows with
// missing cells are mapped and measured on their observed columns.
#include "r/call_entries.h"
#include "r/mapping_result.h"
#include "r/scaled_data.h"
#include "r/settings_list.h"

namespace quillane::r {
namespace {

const Field mapping_fields[] = {
    {"weights", REALSXP, any_length, false},
    {"center", REALSXP, any_length, true},
    {"scale", REALSXP, any_length, true},
    {"measure_quality", LGLSXP, 1, false},
    {"grid", REALSXP, any_length, false},
    {"topology", STRSXP, 1, false},
    {"allow_missing", LGLSXP, 1, false},
    {"threads", INTSXP, 1, false},
};

}  // namespace

SEXP quillane_map(SEXP settings, SEXP data) {
  check_fields(settings, "the mapping settings", mapping_fields,
               sizeof mapping_fields / sizeof mapping_fields[0]);
  const MatrixShape x = matrix_shape(data, "the data to map");
  SEXP weights = field(settings, "weights");
  const MatrixShape w = matrix_shape(weights, "field `weights`");
  if (w.cols != x.cols) internal_error("the map has %d columns, the data %d", w.cols, x.cols);
  SEXP grid_positions = field(settings, "grid");
  const MatrixShape g = matrix_shape(grid_positions, "field `grid`");
  if (g.rows != w.rows || g.cols != 2) internal_error("field `grid` does not fit the map");
  const double* rows = scaled_data(settings, data, x);
  const MapView map{REAL_RO(weights), REAL_RO(grid_positions), w.rows, topology_field(settings)};
  return mapping_result(rows, x.rows, x.cols, map, flag_field(settings, "measure_quality"),
                        flag_field(settings, "allow_missing"), threads_field(settings));
}

}  // namespace quillane::r
