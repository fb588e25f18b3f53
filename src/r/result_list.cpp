/*
 * Builds a named R list from parallel arrays of names and values, keeping both new vectors
 * protected until the names are attached.
 */
#include "r/result_list.h"

namespace quillane::r {

SEXP named_list(const char* const* names, const SEXP* values, int n) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP list_names = PROTECT(Rf_allocVector(STRSXP, n));
  for (int i = 0; i < n; ++i) {
    SET_VECTOR_ELT(list, i, values[i]);
    SET_STRING_ELT(list_names, i, Rf_mkChar(names[i]));
  }
  Rf_setAttrib(list, R_NamesSymbol, list_names);
  UNPROTECT(2);
  return list;
}

}  // namespace quillane::r
