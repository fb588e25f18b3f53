// Centring and scaling of data columns, in plain double arithmetic with
// sums in row order, so that a scaled map has the same bits on every
// platform (R's own colMeans and sd accumulate in long double where the
// platform has it).
#ifndef QUILLANE_CORE_DATA_COLUMN_SCALING_H
#define QUILLANE_CORE_DATA_COLUMN_SCALING_H

namespace quillane::scaling {

// For each column c of the n_rows x n_cols matrix `data` (column-major),
// over its non-NaN values: center[c] = (their sum in row order) / count, and
// scale[c] = sqrt((sum in row order of (x - center)^2) / (count - 1)). A
// column whose scale is 0 or not finite (constant, a single value, or none)
// gets scale 1, so that it is only centred; with no value its centre is NaN.
void column_scaling(const double* data, int n_rows, int n_cols, double* center, double* scale);

// out = (data - center[c]) / scale[c], element by element; `out` may be a
// separate n_rows x n_cols matrix.
void apply_scaling(const double* data, int n_rows, int n_cols, const double* center,
                   const double* scale, double* out);

}  // namespace quillane::scaling

#endif
