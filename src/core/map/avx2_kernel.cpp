// The AVX2 distance kernel (declared in block_kernels.h): the loops of
// vector_kernel.h on 256-bit registers, four nodes per register. In a source
// of its own so that the intrinsics and target attributes stay apart from
// the rest of the kernel code. Compiled with the baseline instruction set
// like every other source: only the functions marked for AVX2 use it, so
// nothing runs AVX2 code unless the search chose this kernel, and the shared
// inline functions called here (block_kernels.h) keep their baseline
// out-of-line copies. The target adds AVX2 alone, not FMA, and strict_fp.h
// keeps every multiply and add apart even where a command line enables FMA.
#include "core/strict_fp.h"
#include "core/map/block_kernels.h"

#if QUILLANE_X86_KERNELS

#include <immintrin.h>

#include <cstddef>
#include <limits>

#define QUILLANE_VECTOR_NAME(name) avx2_##name
#define QUILLANE_VECTOR_TARGET __attribute__((target("avx2")))

namespace quillane::map {
namespace {

struct Vector {
  using Register = __m256d;
  static constexpr int lanes = 4;
  QUILLANE_VECTOR_TARGET static Register zero() { return _mm256_setzero_pd(); }
  QUILLANE_VECTOR_TARGET static Register broadcast(double v) { return _mm256_set1_pd(v); }
  QUILLANE_VECTOR_TARGET static Register load(const double* p) { return _mm256_loadu_pd(p); }
  QUILLANE_VECTOR_TARGET static Register subtract(Register a, Register b) {
    return _mm256_sub_pd(a, b);
  }
  QUILLANE_VECTOR_TARGET static Register multiply(Register a, Register b) {
    return _mm256_mul_pd(a, b);
  }
  QUILLANE_VECTOR_TARGET static Register add(Register a, Register b) {
    return _mm256_add_pd(a, b);
  }
  // A NaN first operand of the minimum yields the second.
  QUILLANE_VECTOR_TARGET static Register least_of(Register sums, Register least) {
    return _mm256_min_pd(sums, least);
  }
  QUILLANE_VECTOR_TARGET static void store(double* p, Register v) { _mm256_storeu_pd(p, v); }
};

}  // namespace

#include "core/map/vector_kernel.h"

}  // namespace quillane::map

#endif
