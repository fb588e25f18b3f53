// The per-column passes over a data matrix that the front end takes from
// the library: the profile that lets it check the data without copies (the
// range of each column's finite values, the missing and infinite cells of
// each row), and the centring and scaling of the columns, in plain double
// arithmetic with sums in row order, so that a scaled map has the same bits
// on every platform (R's own colMeans and sd accumulate in long double where
// the platform has it).
#ifndef QUILLANE_CORE_DATA_COLUMN_STATISTICS_H
#define QUILLANE_CORE_DATA_COLUMN_STATISTICS_H

namespace quillane::scaling {


struct DataProfile {
  double* column_min;      // n_cols: smallest finite value, +Inf for none
  double* column_max;      // n_cols: largest finite value, -Inf for none
  int* missing_per_row;    // n_rows: NaN (R's NA) cells
  int* infinite_per_row;   // n_rows: +Inf and -Inf cells
};

// Fills `profile`, whose arrays the caller provides, for the n_rows x n_cols
// column-major matrix `data`.
void profile_data(const double* data, int n_rows, int n_cols, const DataProfile& profile);


// For each column c of the n_rows x n_cols matrix `data` (column-major),
// over its non-NaN values: center[c] = (their sum in row order) / count, and
// scale[c] = sqrt((sum in row order of (x - center)^2) / (count - 1)). A
// column without spread (constant, a single value, or none) gets scale 1, so
// that it is only centred; with no value its centre is NaN. Values of a
// magnitude beyond 2^300 or below 2^-300 are summed and squared after an
// exact division by a power of two, so that their squares neither underflow
// nor overflow; a spread beyond the largest double (finite values reach
// sqrt(2) times it) gives the largest double as the scale.
void column_scaling(const double* data, int n_rows, int n_cols, double* center, double* scale);

// variance[c] = (sum in row order of (x - mean)^2) / (count - 1) over the
// non-NaN values of column c, as column_scaling takes it; 0 for a column
// with fewer than two values.
void column_variances(const double* data, int n_rows, int n_cols, double* variance);

// out = (data - center[c]) / scale[c], element by element (the terms first
// divided by a power of two near a scale beyond 2^300 or below 2^-300, which
// keeps the bits and avoids overflow); a NaN cell is copied as it is, payload
// and all. `out` may be a separate n_rows x n_cols matrix.
void apply_scaling(const double* data, int n_rows, int n_cols, const double* center,
                   const double* scale, double* out);

}  // namespace quillane::scaling

#endif
