/*
 * Folds a vector into one 64-bit FNV-1a hash, so that outputs can be compared by a single number.
 * Each element goes in as a 64-bit value, in order.
 */
#include "digest.h"

#include "core/ieee_bits.h"

namespace cross_digest {
namespace {

// FNV-1a over the value's bytes, low byte first whatever the byte order.
struct Fnv {
  std::uint64_t h = 0xCBF29CE484222325ull;
  void add(std::uint64_t value) {
    for (int k = 0; k < 8; ++k) {
      h ^= (value >> (8 * k)) & 0xFFu;
      h *= 0x100000001B3ull;
    }
  }
};

}  // namespace

std::uint64_t of_doubles(const double* values, std::size_t count) {
  Fnv f;
  for (std::size_t k = 0; k < count; ++k) {
    const bool nan = quillane::numeric::is_nan(values[k]);
    f.add(nan ? 0x7FF8000000000000ull : quillane::numeric::bits_of(values[k]));
  }
  return f.h;
}

std::uint64_t of_ints(const int* values, std::size_t count) {
  Fnv f;
  for (std::size_t k = 0; k < count; ++k) {
    // Sign extension gives -1 as eight 0xFF bytes, whatever the width of int.
    f.add(static_cast<std::uint64_t>(static_cast<std::int64_t>(values[k])));
  }
  return f.h;
}

std::uint64_t of_text(const std::string& text) {
  Fnv f;
  // unsigned char keeps bytes above 127 from being sign-extended.
  for (unsigned char c : text) f.add(c);
  return f.h;
}

}  // namespace cross_digest
