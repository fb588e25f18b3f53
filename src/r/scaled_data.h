// The data rows a .Call entry works on: the caller's matrix itself, or, when
// the settings carry a centre and a scale, a scaled copy in transient memory.
#ifndef QUILLANE_R_SCALED_DATA_H
#define QUILLANE_R_SCALED_DATA_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "r/settings_list.h"

namespace quillane::r {

// Reads the nullable fields `center` and `scale` (both or neither, one value
// per column of `data`) and `threads`: a large copy is written by up to that
// many threads, each scaling whole columns, with the same bits as one. R's vectors are read through REAL_RO: a vector
// that R keeps as a wrapper of another (after an attribute change) would be
// copied in full by a request for writable access.
const double* scaled_data(SEXP settings, SEXP data, MatrixShape shape);

}  // namespace quillane::r

#endif
