// The quick test of a map read from a file: whether every value in it, its
// attributes included, is plain data, which the R walk (R/map_check_inert.R)
// would pass without a problem. It only ever answers "plainly yes" or "look
// closer": a map it does not pass goes through the R walk, which finds the
// value and says where it is, so no rule about what a map may hold lives
// here that the R walk does not hold too. It reads the object and writes
// nothing, allocates nothing and cannot raise.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cstring>

#include "r/call_entries.h"

namespace quillane::r {
namespace {

// Deeper nesting than a map ever has is left to the R walk, which refuses it.
constexpr int deepest_nesting = 100;

bool plain_value(SEXP value, bool in_call, int depth);

// Every attribute value is plain data, never code, even in the kept call.
bool plain_attributes(SEXP value, int depth) {
  for (SEXP a = ATTRIB(value); a != R_NilValue; a = CDR(a)) {
    if (TYPEOF(a) != LISTSXP || !plain_value(CAR(a), false, depth + 1)) return false;
  }
  return true;
}

bool plain_value(SEXP value, bool in_call, int depth) {
  if (depth > deepest_nesting) return false;
  const int type = TYPEOF(value);
  switch (type) {
    case NILSXP:
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case STRSXP:
    case RAWSXP:
    case VECSXP:
      break;
    case SYMSXP:
    case LANGSXP:
    case LISTSXP:
      if (!in_call) return false;
      break;
    default:
      return false;
  }
  if (!plain_attributes(value, depth)) return false;
  if (type == VECSXP) {
    const R_xlen_t n = XLENGTH(value);
    for (R_xlen_t i = 0; i < n; ++i) {
      if (!plain_value(VECTOR_ELT(value, i), in_call, depth + 1)) return false;
    }
  } else if (type == LANGSXP || type == LISTSXP) {
    for (SEXP cell = value; cell != R_NilValue; cell = CDR(cell)) {
      if (TYPEOF(cell) != LANGSXP && TYPEOF(cell) != LISTSXP) return false;
      if (!plain_value(CAR(cell), in_call, depth + 1)) return false;
    }
  }
  return true;
}

}  // namespace

SEXP quillane_plain_map(SEXP map, SEXP code_field) {
  if (TYPEOF(map) != VECSXP || TYPEOF(code_field) != STRSXP || XLENGTH(code_field) != 1) {
    return Rf_ScalarLogical(FALSE);
  }
  if (!plain_attributes(map, 1)) return Rf_ScalarLogical(FALSE);
  const char* code = CHAR(STRING_ELT(code_field, 0));
  SEXP names = Rf_getAttrib(map, R_NamesSymbol);
  const R_xlen_t n = XLENGTH(map);
  const bool named = TYPEOF(names) == STRSXP && XLENGTH(names) == n;
  for (R_xlen_t i = 0; i < n; ++i) {
    const bool in_call = named && STRING_ELT(names, i) != NA_STRING &&
                         std::strcmp(CHAR(STRING_ELT(names, i)), code) == 0;
    if (!plain_value(VECTOR_ELT(map, i), in_call, 1)) return Rf_ScalarLogical(FALSE);
  }
  return Rf_ScalarLogical(TRUE);
}

}  // namespace quillane::r
