/*
 * Computes a centre and a spread for each column, then applies them to a matrix of the same
 * layout. Missing values are left out of the statistics but stay NaN in the scaled output.
 */
#include "core/strict_fp.h"
#include "core/data/column_scaling.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/ieee_bits.h"

namespace quillane::scaling {

void column_scaling(const double* data, int n_rows, int n_cols, double* center, double* scale) {
  for (int c = 0; c < n_cols; ++c) {
    const double* column = data + static_cast<std::size_t>(c) * n_rows;
    double sum = 0.0;
    int count = 0;
    for (int r = 0; r < n_rows; ++r) {
      if (numeric::is_nan(column[r])) continue;
      sum += column[r];
      ++count;
    }
    const double mean = count > 0 ? sum / static_cast<double>(count)
                                  : std::numeric_limits<double>::quiet_NaN();
    double squares = 0.0;
    for (int r = 0; r < n_rows; ++r) {
      if (numeric::is_nan(column[r])) continue;
      const double difference = column[r] - mean;
      squares += difference * difference;
    }
    // Sample deviation: 2, 4, 6 have mean 4 and squares 8, so sqrt(8 / 2) = 2. One value gives 0 /
    // 0, a constant column 0; both fall back to a scale of 1 below, so apply_scaling never divides
    // by zero with these results.
    const double spread = std::sqrt(squares / static_cast<double>(count - 1));
    center[c] = mean;
    scale[c] = numeric::is_finite(spread) && spread != 0.0 ? spread : 1.0;
  }
}

void apply_scaling(const double* data, int n_rows, int n_cols, const double* center,
                   const double* scale, double* out) {
  for (int c = 0; c < n_cols; ++c) {
    const std::size_t at = static_cast<std::size_t>(c) * n_rows;
    for (int r = 0; r < n_rows; ++r) out[at + r] = (data[at + r] - center[c]) / scale[c];
  }
}

}  // namespace quillane::scaling
