/*
 * Sorts each matrix cell into NaN, infinite or finite in one column-by-column pass: the first two
 * raise a tally of their row, the last can widen the range of its column.
 */
#include "core/strict_fp.h"
#include "core/data/data_profile.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/ieee_bits.h"

namespace quillane::scaling {

void profile_data(const double* data, int n_rows, int n_cols, const DataProfile& profile) {
  // Tallies build up across columns, so they are cleared once, before the column loop.
  for (int r = 0; r < n_rows; ++r) {
    profile.missing_per_row[r] = 0;
    profile.infinite_per_row[r] = 0;
  }
  for (int c = 0; c < n_cols; ++c) {
    const double* column = data + static_cast<std::size_t>(c) * n_rows;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    for (int r = 0; r < n_rows; ++r) {
      const double v = column[r];
      if (numeric::is_nan(v)) {
        profile.missing_per_row[r] += 1;
      } else if (numeric::is_infinite(v)) {
        profile.infinite_per_row[r] += 1;
      } else {
        if (v < smallest) smallest = v;
        if (v > largest) largest = v;
      }
    }
    profile.column_min[c] = smallest;
    profile.column_max[c] = largest;
  }
}

}  // namespace quillane::scaling
