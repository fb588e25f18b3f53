// Building the named result lists of the .Call entry points.
#ifndef QUILLANE_R_RESULT_LIST_H
#define QUILLANE_R_RESULT_LIST_H

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillane::r {

// A list of `n` values with the given names; the values must be protected
// by the caller.
SEXP named_list(const char* const* names, const SEXP* values, int n);

}  // namespace quillane::r

#endif
