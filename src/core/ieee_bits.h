// Tests of IEEE doubles by their bit patterns, so that they hold whatever the
// compiler assumes about NaN: v != v is folded to false under finite-only
// maths, and a loop that relies on it may never end.
#ifndef QUILLANE_CORE_IEEE_BITS_H
#define QUILLANE_CORE_IEEE_BITS_H

#include <cstdint>
#include <cstring>
#include <limits>

namespace quillane::numeric {

inline std::uint64_t bits_of(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// All exponent bits set and a non-zero fraction.
inline bool is_nan(double v) {
  constexpr std::uint64_t magnitude = 0x7FFFFFFFFFFFFFFFull;
  constexpr std::uint64_t infinity = 0x7FF0000000000000ull;
  return (bits_of(v) & magnitude) > infinity;
}

// All exponent bits set and a zero fraction: +infinity or -infinity.
inline bool is_infinite(double v) {
  constexpr std::uint64_t magnitude = 0x7FFFFFFFFFFFFFFFull;
  constexpr std::uint64_t infinity = 0x7FF0000000000000ull;
  return (bits_of(v) & magnitude) == infinity;
}

// Neither NaN nor an infinity: not all exponent bits set.
inline bool is_finite(double v) {
  constexpr std::uint64_t exponent = 0x7FF0000000000000ull;
  return (bits_of(v) & exponent) != exponent;
}

// The one NaN the library writes: std::numeric_limits<double>::quiet_NaN(),
// 0x7FF8000000000000. A NaN that arithmetic makes from numbers (0 / 0,
// inf - inf, 0 x inf) has the processor's sign: x86 sets it, ARM, POWER,
// s390x and RISC-V do not. Arithmetic on this NaN gives this NaN on all of
// them (RISC-V gives it for every NaN result), so a result made from it is
// the same everywhere.
inline double fixed_nan(double v) {
  return is_nan(v) ? std::numeric_limits<double>::quiet_NaN() : v;
}

}  // namespace quillane::numeric

#endif
