// The AVX-512 distance kernel (declared in block_kernels.h): the loops of
// vector_kernel.h on 512-bit registers, eight nodes per register, which
// halves the instructions of every distance on CPUs that run 512-bit vectors
// at full width. In a source of its own for its target attributes, like the
// AVX2 kernel. The target adds AVX-512F alone; strict_fp.h keeps every
// multiply and add apart (clang's AVX-512F target allows FMA, so the pragma
// matters here).
#include "core/strict_fp.h"
#include "core/map/block_kernels.h"

#if QUILLANE_X86_KERNELS

#include <immintrin.h>

#include <cstddef>
#include <limits>

#define QUILLANE_VECTOR_NAME(name) avx512_##name
#define QUILLANE_VECTOR_TARGET __attribute__((target("avx512f")))

namespace quillane::map {
namespace {

struct Vector {
  using Register = __m512d;
  static constexpr int lanes = 8;
  QUILLANE_VECTOR_TARGET static Register zero() { return _mm512_setzero_pd(); }
  QUILLANE_VECTOR_TARGET static Register broadcast(double v) { return _mm512_set1_pd(v); }
  QUILLANE_VECTOR_TARGET static Register load(const double* p) { return _mm512_loadu_pd(p); }
  QUILLANE_VECTOR_TARGET static Register subtract(Register a, Register b) {
    return _mm512_sub_pd(a, b);
  }
  QUILLANE_VECTOR_TARGET static Register multiply(Register a, Register b) {
    return _mm512_mul_pd(a, b);
  }
  QUILLANE_VECTOR_TARGET static Register add(Register a, Register b) {
    return _mm512_add_pd(a, b);
  }
  // The minimum instruction on every lane, through its masked form (GCC's
  // header writes the unmasked one with an undefined operand that -Wall
  // reports); a NaN first operand yields the second.
  QUILLANE_VECTOR_TARGET static Register least_of(Register sums, Register least) {
    return _mm512_mask_min_pd(least, static_cast<__mmask8>(0xFF), sums, least);
  }
  QUILLANE_VECTOR_TARGET static void store(double* p, Register v) { _mm512_storeu_pd(p, v); }
};

}  // namespace

#include "core/map/vector_kernel.h"

}  // namespace quillane::map

#endif
