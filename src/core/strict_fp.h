// Every numerical source includes this header first. Results must follow the
// written order of operations to the bit, so no compiler may fuse a multiply
// and an add into one FMA instruction (GCC does so by default on aarch64 and
// with -march flags; clang fuses within one expression).
#ifndef QUILLANE_CORE_STRICT_FP_H
#define QUILLANE_CORE_STRICT_FP_H

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#endif
