/*
 * Validates the named lists that R hands to the .Call entry points, reads typed values out of
 * them, and builds named lists to return. check_fields has to run first: the scalar readers take
 * element 0 without looking at type or length, so they rely on its checks. Readers locate their
 * value through field, and a failed check ends in internal_error, which does not return.
 */
#include "r/settings_list.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/internal_error.h"

namespace quillane::r {
namespace {

const char* type_name(SEXPTYPE type) { return Rf_type2char(type); }

}  // namespace

// The text is formatted before Rf_error is called because that call leaves by a long jump, so
// va_end must already have run. A message longer than 399 characters is cut off. Passing it
// through "%s" keeps a percent sign in a field's name from being read as a format.
void internal_error(const char* format, ...) {
  char message[400];
  va_list values;
  va_start(values, format);
  std::vsnprintf(message, sizeof message, format, values);
  va_end(values);
  Rf_error(QUILLANE_INTERNAL_ERROR("%s"), message);
}

void check_fields(SEXP list, const char* what, const Field* fields, int n_fields) {
  if (TYPEOF(list) != VECSXP) internal_error("%s must be a list", what);
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  const R_xlen_t n = Rf_xlength(list);
  // An empty list has no names, so it passes here and is reported below by the first field it
  // lacks.
  if (n > 0 && TYPEOF(names) != STRSXP) internal_error("%s must be a named list", what);
  for (R_xlen_t i = 0; i < n; ++i) {
    const char* name = CHAR(STRING_ELT(names, i));
    bool known = false;
    for (int f = 0; f < n_fields; ++f) known = known || std::strcmp(name, fields[f].name) == 0;
    if (!known) internal_error("%s has an unknown field `%s`", what, name);
  }
  for (int f = 0; f < n_fields; ++f) {
    const Field& spec = fields[f];
    // Counting the matches, not stopping at the first, catches a name given twice, which field
    // would silently resolve to its first occurrence.
    int found = 0;
    SEXP value = R_NilValue;
    for (R_xlen_t i = 0; i < n; ++i) {
      if (std::strcmp(CHAR(STRING_ELT(names, i)), spec.name) == 0) {
        ++found;
        value = VECTOR_ELT(list, i);
      }
    }
    if (found == 0) internal_error("%s has no field `%s`", what, spec.name);
    if (found > 1) internal_error("%s has the field `%s` %d times", what, spec.name, found);
    // NULL has a type of its own, so it must be let through before the type comparison.
    if (spec.nullable && value == R_NilValue) continue;
    if (TYPEOF(value) != spec.type) {
      internal_error("field `%s` of %s must be of type %s, not %s", spec.name, what,
                     type_name(spec.type), type_name(TYPEOF(value)));
    }
    if (spec.length != any_length && Rf_xlength(value) != spec.length) {
      internal_error("field `%s` of %s must have length %lld, not %lld", spec.name, what,
                     static_cast<long long>(spec.length),
                     static_cast<long long>(Rf_xlength(value)));
    }
    // NA_LOGICAL is a nonzero integer, so flag_field would read it as true.
    if (spec.type == LGLSXP && spec.length == 1 && LOGICAL(value)[0] == NA_LOGICAL) {
      internal_error("field `%s` of %s must be TRUE or FALSE", spec.name, what);
    }
  }
}

SEXP field(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(list); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  }
  internal_error("no field `%s`", name);
}

int int_field(SEXP list, const char* name) { return INTEGER(field(list, name))[0]; }

double real_field(SEXP list, const char* name) { return REAL_RO(field(list, name))[0]; }

bool flag_field(SEXP list, const char* name) { return LOGICAL(field(list, name))[0] != 0; }

// The match is exact and case-sensitive: "Hexagonal" raises the error.
grid::Topology topology_field(SEXP settings) {
  const char* name = CHAR(STRING_ELT(field(settings, "topology"), 0));
  if (std::strcmp(name, "hexagonal") == 0) return grid::Topology::hexagonal;
  if (std::strcmp(name, "rectangular") == 0) return grid::Topology::rectangular;
  internal_error("field `topology` must be \"hexagonal\" or \"rectangular\", not \"%s\"", name);
}

train::Pruning prune_field(SEXP settings) {
  const char* name = CHAR(STRING_ELT(field(settings, "prune"), 0));
  if (std::strcmp(name, "connected") == 0) return train::Pruning::connected;
  if (std::strcmp(name, "border") == 0) return train::Pruning::border;
  if (std::strcmp(name, "unwon") == 0) return train::Pruning::unwon;
  internal_error("field `prune` must be \"connected\", \"border\" or \"unwon\", not \"%s\"",
                 name);
}

MatrixShape matrix_shape(SEXP matrix, const char* what) {
  if (TYPEOF(matrix) != REALSXP || !Rf_isMatrix(matrix)) {
    internal_error("%s must be a double matrix", what);
  }
  return MatrixShape{Rf_nrows(matrix), Rf_ncols(matrix)};
}

// Both vectors stay protected while Rf_mkChar and Rf_setAttrib may allocate. The list is returned
// unprotected, so the caller must protect it before allocating again.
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
