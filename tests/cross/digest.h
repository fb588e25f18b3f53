// Digests of output vectors that are equal exactly when the vectors hold the
// same bits, on any byte order: NaNs included, sign and payload, so that a
// NaN whose sign is the processor's (0.0 / 0.0 gives 0xFFF8... on x86 and
// 0x7FF8... elsewhere) or a lost payload (R's NA after arithmetic on
// RISC-V) shows as a difference.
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
