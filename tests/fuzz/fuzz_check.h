// Invariant checks of the fuzz drivers: a violated check names itself on
// stderr and traps, which libFuzzer reports as a crash with the input saved.
#ifndef QUILLANE_FUZZ_CHECK_H
#define QUILLANE_FUZZ_CHECK_H

#include <cstdio>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "invariant failed: %s at %s:%d\n", #condition, __FILE__,    \
                   __LINE__);                                                          \
      __builtin_trap();                                                                \
    }                                                                                  \
  } while (0)

#endif
