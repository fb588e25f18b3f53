// The named lists of the .Call interface: reading the settings lists that
// the front end passes to the entry points, and building the result lists
// they return. Every settings field is required and has one type and length;
// a missing, unknown, mistyped or wrong-length field is an internal error of
// the front end, raised before any work starts.
#ifndef QUILLANE_R_SETTINGS_LIST_H
#define QUILLANE_R_SETTINGS_LIST_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "core/grid/topology.h"
#include "core/train/training_run.h"

namespace quillane::r {

// One field of a settings list: its name, its vector type, and its length
// (any_length for matrices and vectors whose size other fields determine).
// A nullable field may also be NULL.
struct Field {
  const char* name;
  SEXPTYPE type;
  R_xlen_t length;
  bool nullable;
};

inline constexpr R_xlen_t any_length = -1;

// Raises the front end's internal error with a printf-style message.
[[noreturn]] void internal_error(const char* format, ...);

// Checks that `list` is a named list holding exactly `fields`, each with its
// type and length; `what` names the list in errors.
void check_fields(SEXP list, const char* what, const Field* fields, int n_fields);

// The element of a checked list named `name`.
SEXP field(SEXP list, const char* name);

int int_field(SEXP list, const char* name);
double real_field(SEXP list, const char* name);
bool flag_field(SEXP list, const char* name);

// The grid topology named by the string field `topology`.
grid::Topology topology_field(SEXP settings);

// The pruning rule named by the string field `prune`.
train::Pruning prune_field(SEXP settings);

// The rows and columns of a double matrix field, which must be a matrix.
struct MatrixShape {
  int rows;
  int cols;
};
MatrixShape matrix_shape(SEXP matrix, const char* what);

// A list of `n` values with the given names; the values must be protected
// by the caller.
SEXP named_list(const char* const* names, const SEXP* values, int n);

}  // namespace quillane::r

#endif
