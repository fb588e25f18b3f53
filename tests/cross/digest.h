// Digests of output vectors that are equal exactly when the vectors hold the
// same values bit for bit, on any byte order. Every NaN counts as one value:
// the sign and payload of a NaN that arithmetic produces (0.0 / 0.0) are the
// processor's choice, and R tells no NaN from another either.
#ifndef QUILLANE_CROSS_DIGEST_H
#define QUILLANE_CROSS_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cross_digest {

std::uint64_t of_doubles(const double* values, std::size_t count);
std::uint64_t of_ints(const int* values, std::size_t count);
std::uint64_t of_text(const std::string& text);

}  // namespace cross_digest

#endif
