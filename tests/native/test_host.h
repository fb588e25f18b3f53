// The scripted host of the native tests, the fuzz drivers and the
// cross-platform driver: a queue of
// uniform draws (which a fixed generator may continue), a captured console,
// error and interrupt services that leave by longjmp as R's do, and a
// counting heap and transient memory that can be made to fail.
//
// The host holds the core to the rules of calling it and aborts the program
// when one is broken: heap blocks held across a service that can leave by
// longjmp (raise_error, check_interrupt, print, a refused transient
// allocation), a draw outside begin_random/end_random, the bracket opened
// while open or closed while closed, an error raised while it is open (the
// generator's state must be stored first), a release of a block the host
// did not hand out, and an error outside a guarded call.
#ifndef QUILLANE_TEST_HOST_H
#define QUILLANE_TEST_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host_services.h"

namespace test_host {

enum class Outcome { returned, error, interrupt };

// Clears the script, the console, the counters and the armed faults, and
// frees the transient working memory.
void reset();

// Values that uniform() hands out, in order. A call that marks the stream
// (mark_random) and closes the bracket with unused draws has the stream put
// back: the unused values leave draws() and are handed out again next. Running dry fails the call (and
// the running test, see on_dry_stream) unless continue_with_generator() was
// called since the last reset.
void script_uniform(const std::vector<double>& values);
std::size_t draws_made();
std::size_t draws_left();
// Every value handed out since the last reset, in order.
const std::vector<double>& draws();

// Until the next reset, draws past the end of the script come from a fixed
// generator (splitmix64 from a fixed seed) instead of running dry; with
// `seed`, from the same generator started at that seed.
// Until the next reset, mark_random() refuses, as a host whose generator
// cannot be put back does.
void refuse_random_mark();
// The unused draws the call last declared since its mark.
std::size_t unused_draws_now();
void continue_with_generator();
void continue_with_generator(std::uint64_t seed);

// The next number of the splitmix64 stream whose state is `state`, 0 <= u <
// 1, exact on every processor: the top 53 bits of the 64-bit integer
// generator, scaled by a power of two. The generator of the host's draws,
// and a source of data that are the same bits everywhere.
double splitmix_uniform(std::uint64_t& state);

// Called when the script runs dry with no generator to follow, before the
// call is abandoned with an error; the native tests fail the running test.
void on_dry_stream(void (*report)(std::size_t draws_made));

// Text printed on the console since the last reset, and the number of prints.
const std::string& console();
long prints();

// The epochs reported through report_progress since the last reset.
const std::vector<quillane::host::EpochProgress>& progress_reports();

// The k-th poll from now (1-based) reports an interrupt; 0 disarms. Polls
// that do not leave (interrupt_pending) count alike; one that reports the
// interrupt holds it until the next check_interrupt, which leaves.
void arm_interrupt(long k);
long polls();
// The k-th print from now (1-based) reports an interrupt, as R's console
// polls for one; 0 disarms.
void arm_print_interrupt(long k);

// Whether a leave hook is registered, and how often one ran (before an
// error or interrupt left the call) since the last reset.
bool leave_hook_set();
long leave_hook_runs();

// Heap blocks allocated since the last reset and not yet released, and heap
// allocations made since the last reset.
long live_blocks();
long heap_allocations();
// Allocations after the first n succeed no more; negative disarms. Heap and
// transient allocations count alike. A refused heap allocation returns null;
// a refused transient one leaves the call with transient_refused as its
// error, after storing the generator's state, as R does when R_alloc fails.
void fail_allocations_after(long n);
inline constexpr const char* transient_refused = "test host: transient memory refused";
// Whether an allocation was refused since the last reset.
bool allocation_refused();

// Transient working memory handed out since the last reset, in bytes, and in
// blocks. reset() frees it all, as R reclaims R_alloc memory when a call ends.
std::size_t transient_bytes();
long transient_blocks();

// begin_random / end_random calls since the last reset. When a call is
// abandoned by an interrupt or a refused transient allocation with the
// bracket open, the host stores the generator's state itself, as R does;
// that store is not counted here.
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
