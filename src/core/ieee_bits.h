// Tests of IEEE doubles by their bit patterns, so that they hold whatever the
// compiler assumes about NaN: v != v is folded to false under finite-only
// maths, and a loop that relies on it may never end.
#ifndef QUILLANE_CORE_IEEE_BITS_H
#define QUILLANE_CORE_IEEE_BITS_H

#include <cstdint>
#include <cstring>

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

}  // namespace quillane::numeric

#endif
