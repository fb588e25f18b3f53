// Every numerical source includes this header first. Results must follow the
// written order of operations to the bit in IEEE binary64, so:
// - no compiler may fuse a multiply and an add into one FMA instruction (GCC
//   does so by default on aarch64 and with -march flags; clang fuses within
//   one expression);
// - no intermediate may carry more precision than a double (32-bit x86 with
//   its default x87 maths rounds to 80 bits, and only sometimes back);
// - the compiler must keep IEEE semantics (-ffast-math reorders sums, and
//   with finite-only maths folds NaN tests away).
// What no macro shows (clang's -ffp-contract=fast, which overrides these
// pragmas) the load-time check in core/self_check/arithmetic_check.h catches.
#ifndef QUILLANE_CORE_STRICT_FP_H
#define QUILLANE_CORE_STRICT_FP_H

#if defined(__FAST_MATH__)
#error "Quillane needs IEEE double arithmetic, and -ffast-math (or -Ofast) gives it up: sums are reordered and NaN tests folded away, which changes results and can hang training. Remove -ffast-math/-Ofast from the compiler flags (for R: CXXFLAGS in ~/.R/Makevars)."
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "Quillane needs IEEE double arithmetic, and -ffinite-math-only gives it up: NaN tests are folded away, which changes results and can hang training. Remove -ffinite-math-only from the compiler flags (for R: CXXFLAGS in ~/.R/Makevars)."
#endif

// 32-bit x86 without SSE2 maths computes in the x87 unit's extended
// precision. GCC can switch the code that follows to SSE2; other compilers
// must be told on the command line.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("sse2", "fpmath=sse")
#else
#error "On 32-bit x86, Quillane needs SSE2 double arithmetic: x87 extended precision changes results. Build with -msse2 -mfpmath=sse."
#endif
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#endif
