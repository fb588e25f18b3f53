// A scripted host for the native tests: a queue of uniform draws, a captured
// console, error and interrupt services that leave by longjmp as R's do, and
// a counting heap that can be made to fail.
#ifndef QUILLANE_TEST_HOST_H
#define QUILLANE_TEST_HOST_H

#include <cstddef>
#include <string>
#include <vector>

namespace test_host {

enum class Outcome { returned, error, interrupt };

// Clears the script, the console, the counters and the armed faults, and
// frees the transient working memory.
void reset();

// Values that uniform() hands out, in order. Running dry fails the test.
void script_uniform(const std::vector<double>& values);
std::size_t draws_made();
std::size_t draws_left();

// Text printed on the console since the last reset.
const std::string& console();

// The k-th poll from now (1-based) reports an interrupt; 0 disarms. Polls
// that do not leave (interrupt_pending) count alike; one that reports the
// interrupt holds it until the next check_interrupt, which leaves.
void arm_interrupt(long k);
long polls();

// Whether a leave hook is registered, and how often one ran (before an
// error or interrupt left the call) since the last reset.
bool leave_hook_set();
long leave_hook_runs();

// Heap blocks allocated and not yet released.
long live_blocks();
// Allocations after the first n succeed no more; negative disarms. Heap and
// transient allocations count alike. A refused heap allocation returns null;
// a refused transient one leaves the call with transient_refused as its
// error, after storing the generator's state, as R does when R_alloc fails.
void fail_allocations_after(long n);
inline constexpr const char* transient_refused = "test host: transient memory refused";

// Transient working memory handed out since the last reset, in bytes, and in
// blocks. reset() frees it all, as R reclaims R_alloc memory when a call ends.
std::size_t transient_bytes();
long transient_blocks();

// begin_random / end_random calls since the last reset.
int random_begins();
int random_ends();

// Message of the last error raised.
const std::string& error_message();

// Runs fn(context) as the host runs an entry point: an error or interrupt
// abandons it by longjmp and is reported as the outcome.
Outcome guarded(void (*fn)(void*), void* context);

template <class F>
Outcome run(F&& f) {
  return guarded([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

}  // namespace test_host

#endif
