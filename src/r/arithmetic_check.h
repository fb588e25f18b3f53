// The .Call routine that the package runs when it loads: whether this build
// computes in strict IEEE double arithmetic.
#ifndef QUILLANE_R_ARITHMETIC_CHECK_H
#define QUILLANE_R_ARITHMETIC_CHECK_H

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillane::r {

// NULL when the build's arithmetic is strict binary64, else a character
// string that says what differs and the likely cause.
SEXP quillane_arithmetic_check();

}  // namespace quillane::r

#endif
