// The front end's entries on the data themselves: quillane_column_scaling
// gives the centre and scale of every column of a double matrix, and
// quillane_profile_data what checking it needs (see column_statistics.h).
#include "core/data/column_statistics.h"
#include "r/call_entries.h"
#include "r/settings_list.h"

namespace quillane::r {

SEXP quillane_column_scaling(SEXP data) {
  const MatrixShape x = matrix_shape(data, "the data to scale");
  SEXP items[2];
  items[0] = PROTECT(Rf_allocVector(REALSXP, x.cols));
  items[1] = PROTECT(Rf_allocVector(REALSXP, x.cols));
  scaling::column_scaling(REAL_RO(data), x.rows, x.cols, REAL(items[0]), REAL(items[1]));
  const char* names[] = {"center", "scale"};
  SEXP result = named_list(names, items, 2);
  UNPROTECT(2);
  return result;
}

SEXP quillane_profile_data(SEXP data) {
  const MatrixShape x = matrix_shape(data, "the data to profile");
  SEXP items[4];
  items[0] = PROTECT(Rf_allocVector(REALSXP, x.cols));
  items[1] = PROTECT(Rf_allocVector(REALSXP, x.cols));
  items[2] = PROTECT(Rf_allocVector(INTSXP, x.rows));
  items[3] = PROTECT(Rf_allocVector(INTSXP, x.rows));
  scaling::profile_data(REAL_RO(data), x.rows, x.cols,
                        scaling::DataProfile{REAL(items[0]), REAL(items[1]), INTEGER(items[2]),
                                             INTEGER(items[3])});
  const char* names[] = {"column_min", "column_max", "missing_per_row", "infinite_per_row"};
  SEXP result = named_list(names, items, 4);
  UNPROTECT(4);
  return result;
}

}  // namespace quillane::r
