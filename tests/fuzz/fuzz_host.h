// The host the fuzz drivers link in place of R: uniform draws taken from the
// fuzz input (a fixed generator once it runs out), error and interrupt
// services that leave by longjmp as R's do, a captured console, and a
// counting heap that can be made to refuse an allocation, and transient
// memory that the next reset reclaims.
//
// The host itself traps when the core breaks the calling rules: heap blocks
// held across a service that can leave by longjmp (raise_error,
// check_interrupt, print), a draw outside begin_random/end_random, a bracket
// opened twice, or an error raised while the bracket is open.
#ifndef QUILLANE_FUZZ_HOST_H
#define QUILLANE_FUZZ_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_host {

enum class Outcome { returned, error, interrupt };

// Where an armed interrupt fires: at the k-th interrupt poll, or at the k-th
// console print (R's console also polls for interrupts).
enum class InterruptAt { none, poll, print };

struct Script {
  const std::uint8_t* draw_bytes = nullptr;  // two bytes per uniform draw
  std::size_t draw_size = 0;
  InterruptAt interrupt_at = InterruptAt::none;
  long interrupt_count = 0;                  // 1-based
  long allocations_before_refusal = -1;      // negative: never refuse
};

// Starts a fresh call: the script, the console, the counters.
void reset(const Script& script);

// Runs fn(context) as the host runs an entry point; an error or interrupt
// abandons it by longjmp and is reported as the outcome.
Outcome guarded(void (*fn)(void*), void* context);

template <class F>
Outcome run(F&& f) {
  return guarded([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

// What the last call did.
const std::vector<double>& draws();  // uniform values handed out, in order
long polls();
long prints();
const std::string& console();
const std::string& error_message();
int random_begins();
int random_ends();
long allocations();
long live_blocks();
bool allocation_refused();

}  // namespace fuzz_host

#endif
