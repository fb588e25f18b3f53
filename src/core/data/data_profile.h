// One pass over a data matrix that tells the front end what it needs to
// check the data without copies of it: the range of each column's finite
// values and the missing and infinite cells of each row.
#ifndef QUILLANE_CORE_DATA_DATA_PROFILE_H
#define QUILLANE_CORE_DATA_DATA_PROFILE_H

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

}  // namespace quillane::scaling

#endif
