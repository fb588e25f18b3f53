// Sums whose bits do not depend on the order of their terms: the per-node
// sums of a batch epoch, which threads, processes and machines add up in
// whatever order their rows come.
//
// Each term is rounded once to a fixed grid, a whole multiple of 2^q, and
// the multiples are added as 128-bit integers, which is exact and so
// associative: any split of the rows and any order of merging give the
// same integer, and the same double when it is converted back. The grid of
// a quantity follows from a bound on its terms that every party knows (the
// data's column ranges, the epoch's weights), placed so that a term at the
// bound keeps fixed_bits bits: more than a double's 53 for the terms near
// the bound, and an absolute rounding of bound x 2^-51 for the smaller ones.
#ifndef QUILLANE_CORE_TRAIN_BATCH_SUMS_H
#define QUILLANE_CORE_TRAIN_BATCH_SUMS_H

#include "core/strict_fp.h"

#include <cmath>
#include <cstdint>

namespace quillane::train {

// Bits of a term at its bound. With 50, every rounded term is below 2^50 in
// magnitude, where adding and subtracting 1.5 x 2^52 rounds a double to the
// nearest whole number exactly, and 2^77 terms fit in a sum.
inline constexpr int fixed_bits = 50;

// The grid of one quantity: a term x is held as round(x x inverse) units
// of 2^q = unit.
struct FixedGrid {
  double inverse;  // 2^-q
  double unit;     // 2^q
};

// The grid for terms of magnitude below `bound` (a bound of 0 or below, or
// not finite, gives the grid of 1). Exponents are held within the normal
// range, so the grid of a bound below 2^-900 is that of 2^-900.
FixedGrid fixed_grid(double bound);

// round(x x inverse) as a whole number, ties to even; terms beyond the
// bound are held at the bound's edge, so that no term can overflow a sum.
inline std::int64_t fixed_term(double x, FixedGrid grid) {
  constexpr double round_shift = 6755399441055744.0;  // 1.5 x 2^52
  constexpr double edge = 1125899906842624.0;          // 2^50
  double scaled = x * grid.inverse;
  if (!(scaled < edge)) scaled = scaled != scaled ? 0.0 : edge;
  if (!(scaled > -edge)) scaled = -edge;
  const double whole = (scaled + round_shift) - round_shift;
  return static_cast<std::int64_t>(whole);
}

// A 128-bit two's-complement integer sum.
struct WideSum {
  std::uint64_t low;
  std::int64_t high;
};

inline void add_term(WideSum& sum, std::int64_t term) {
  const std::uint64_t low = sum.low + static_cast<std::uint64_t>(term);
  const std::int64_t carry = low < sum.low ? 1 : 0;
  sum.high += (term < 0 ? -1 : 0) + carry;
  sum.low = low;
}

inline void add_sum(WideSum& sum, const WideSum& more) {
  const std::uint64_t low = sum.low + more.low;
  const std::int64_t carry = low < sum.low ? 1 : 0;
  sum.high += more.high + carry;
  sum.low = low;
}

// The sum as a double in the grid's units: high x 2^64 + low, each part
// rounded once, then scaled by the unit.
inline double sum_value(const WideSum& sum, FixedGrid grid) {
  const double high = static_cast<double>(sum.high) * 18446744073709551616.0;  // 2^64
  return (high + static_cast<double>(sum.low)) * grid.unit;
}

}  // namespace quillane::train

#endif
