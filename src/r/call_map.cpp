// The front end's mapping entry: quillane_map(settings, data).
#include <cmath>

#include "core/host_services.h"
#include "core/map/map_data.h"
#include "r/call_entries.h"
#include "r/settings_list.h"

namespace quillane::r {
namespace {

const Field mapping_fields[] = {
    {"weights", REALSXP, any_length, false},
};

}  // namespace

SEXP quillane_map(SEXP settings, SEXP data) {
  check_fields(settings, "the mapping settings", mapping_fields,
               sizeof mapping_fields / sizeof mapping_fields[0]);
  const MatrixShape x = matrix_shape(data, "the data to map");
  SEXP weights = field(settings, "weights");
  const MatrixShape w = matrix_shape(weights, "field `weights`");
  if (w.cols != x.cols) {
    internal_error("the map has %d columns, the data %d", w.cols, x.cols);
  }
  SEXP node = PROTECT(Rf_allocVector(REALSXP, x.rows));
  SEXP distance = PROTECT(Rf_allocVector(REALSXP, x.rows));
  double* hits = static_cast<double*>(
      host::transient_allocate(sizeof(double) * static_cast<std::size_t>(w.rows)));
  for (int j = 0; j < w.rows; ++j) hits[j] = 0.0;

  host::begin_random();
  map::map_rows(x.rows, w.rows, x.cols, REAL(data), REAL(weights), REAL(node), REAL(distance),
                hits);
  host::end_random();

  SEXP node_numbers = PROTECT(Rf_coerceVector(node, INTSXP));
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_VECTOR_ELT(result, 0, node_numbers);
  SET_VECTOR_ELT(result, 1, distance);
  SET_STRING_ELT(names, 0, Rf_mkChar("node"));
  SET_STRING_ELT(names, 1, Rf_mkChar("distance"));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(5);
  return result;
}

}  // namespace quillane::r
