#include "core/strict_fp.h"
#include "core/data/column_statistics.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/ieee_bits.h"

namespace quillane::scaling {
namespace {

// Magnitudes from 2^-300 to 2^300 are scaled as they are: their squares and
// the sums of n_rows of them stay far from underflow and overflow. Beyond,
// the values are first divided by a power of two near the magnitude, which
// is exact, and the results multiplied back.
constexpr int plain_exponents = 300;

// The power of two (as its exponent) that values of magnitude `largest` are
// divided by before they are squared or summed: 0 (none) within the plain
// range, else the exponent of `largest`. A power of two leaves every
// rounding as it was, so the result has the bits of the plain computation
// wherever that neither underflows nor overflows.
int power_of_two_step(double largest) {
  if (!(largest > 0.0) || !numeric::is_finite(largest)) return 0;
  const int exponent = std::ilogb(largest);
  return exponent < -plain_exponents || exponent > plain_exponents ? exponent : 0;
}

// Mean and sum of squared deviations from it (both in row order, of the
// values divided by 2^step), the count of the non-NaN values of one column,
// and step: the power of two the values were divided by.
struct ColumnMoments {
  double mean;
  double squares;
  int count;
  int step;
};

ColumnMoments column_moments(const double* column, int n_rows) {
  double largest = 0.0;
  for (int r = 0; r < n_rows; ++r) {
    const double magnitude = std::fabs(column[r]);
    if (numeric::is_finite(column[r]) && magnitude > largest) largest = magnitude;
  }
  const int step = power_of_two_step(largest);
  double sum = 0.0;
  int count = 0;
  for (int r = 0; r < n_rows; ++r) {
    if (numeric::is_nan(column[r])) continue;
    sum += std::ldexp(column[r], -step);
    ++count;
  }
  const double mean =
      count > 0 ? sum / static_cast<double>(count) : std::numeric_limits<double>::quiet_NaN();
  double squares = 0.0;
  for (int r = 0; r < n_rows; ++r) {
    if (numeric::is_nan(column[r])) continue;
    const double difference = std::ldexp(column[r], -step) - mean;
    squares += difference * difference;
  }
  return ColumnMoments{mean, squares, count, step};
}

}  // namespace

void column_scaling(const double* data, int n_rows, int n_cols, double* center, double* scale) {
  for (int c = 0; c < n_cols; ++c) {
    const ColumnMoments m = column_moments(data + static_cast<std::size_t>(c) * n_rows, n_rows);
    const double spread =
        std::ldexp(std::sqrt(m.squares / static_cast<double>(m.count - 1)), m.step);
    // A column of +Inf and -Inf has no mean: its NaN is the fixed one.
    center[c] = numeric::fixed_nan(std::ldexp(m.mean, m.step));
    // No spread (a constant column, a single value or none, or infinite
    // values, which leave a NaN) gives 1, so that the column is only
    // centred. Finite values can spread beyond the largest double (by a
    // factor of sqrt(2) at most, for two values at its ends); such a column
    // is divided by the largest double, its scaled spread then between 1
    // and sqrt(2).
    const double largest = std::numeric_limits<double>::max();
    scale[c] = spread > largest ? largest : spread > 0.0 ? spread : 1.0;
  }
}

void column_variances(const double* data, int n_rows, int n_cols, double* variance) {
  for (int c = 0; c < n_cols; ++c) {
    const ColumnMoments m = column_moments(data + static_cast<std::size_t>(c) * n_rows, n_rows);
    variance[c] =
        m.count >= 2 ? std::ldexp(m.squares / static_cast<double>(m.count - 1), 2 * m.step) : 0.0;
  }
}

void apply_scaling(const double* data, int n_rows, int n_cols, const double* center,
                   const double* scale, double* out) {
  for (int c = 0; c < n_cols; ++c) {
    const std::size_t at = static_cast<std::size_t>(c) * n_rows;
    // Divided by a power of two near the scale, the difference cannot
    // overflow and the quotient keeps its bits.
    const int step = power_of_two_step(scale[c]);
    const double centre = std::ldexp(center[c], -step);
    const double spread = std::ldexp(scale[c], -step);
    for (int r = 0; r < n_rows; ++r) {
      const double x = data[at + r];
      // A missing cell keeps its own bits (R's NA stays NA, not a NaN of
      // the processor's making); an infinite cell of a column centred on
      // infinity gives inf - inf, the fixed NaN.
      out[at + r] = numeric::is_nan(x) ? x
                                       : numeric::fixed_nan((std::ldexp(x, -step) - centre) / spread);
    }
  }
}

void profile_data(const double* data, int n_rows, int n_cols, const DataProfile& profile) {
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
