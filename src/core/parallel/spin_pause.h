#pragma once

namespace quillane::parallel {

// One pause of a thread that spins on a shared word: tells the core that
// the loop waits, so that a sibling hyperthread runs and the loop's exit
// is not mispredicted. Does nothing where the processor has no such hint.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace quillane::parallel
