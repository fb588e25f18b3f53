// The services the core takes from its host. The R build maps them onto R's
// C API; the native tests link a scripted host of their own.
//
// raise_error and check_interrupt may leave by longjmp, and so may print (R
// polls for interrupts while printing). Callers therefore hold no heap memory
// and no object with a non-trivial destructor across any of them.
#ifndef QUILLANE_CORE_HOST_SERVICES_H
#define QUILLANE_CORE_HOST_SERVICES_H

#include <cstddef>

namespace quillane::host {

// Raises a fatal error with a printf-style message; never returns.
[[noreturn]] void raise_error(const char* format, ...);

// Prints printf-style text on the host console.
void print(const char* format, ...);

// One epoch of a training run as the trainer hands it to the host.
struct EpochProgress {
  int epoch;               // 1-based
  int epochs;
  bool growing;            // a growing epoch, else a smoothing one
  int nodes_grown;         // live nodes after the epoch's samples, before pruning
  int nodes;               // live nodes after the epoch's pruning
  double error;            // root mean squared distance per column, plain scale
  double elapsed_seconds;  // since the run started
};

// Hands one epoch's progress to the host, which reports it as it sees fit.
// Like print, it may leave by longjmp.
void report_progress(const EpochProgress& progress);

// Brackets a call's use of the uniform stream: loads the generator's state
// before the first draw and stores it back after the last one.
void begin_random();
void end_random();

// Raises an error from inside a begin_random/end_random span: stores the
// generator's state first, so that the host's next draw continues the stream
// after the draws the abandoned call made.
[[noreturn]] inline void raise_error_after_draws(const char* message) {
  end_random();
  raise_error("%s", message);
}

// Next number u of the host's uniform stream, 0 <= u < 1.
double uniform();

// Draws made ahead of their use. A call that draws uniforms before it knows
// whether it will use them marks the stream first, inside the bracket and
// before those draws, and keeps the host told how many of the draws made
// since the mark are not used yet. When the bracket closes with some unused
// (at end_random, or as an error or an interrupt leaves the call), the host
// leaves the stream after the used draws only, as if the unused ones had
// never been made. The mark lasts until the bracket closes. mark_random
// returns false when the host cannot put its stream back (a generator whose
// state it cannot save); the call must then not draw ahead.
bool mark_random();
void set_unused_draws(std::size_t count);

// Returns when no user interrupt is pending; otherwise abandons the call.
void check_interrupt();

// Polls for a user interrupt (or anything else that would end the call at a
// poll) without leaving: true when check_interrupt() would abandon the call.
// The host then holds the interrupt, and the caller must call
// check_interrupt() next, once it has stopped its threads and released what
// it holds; that call abandons the call as the poll would have.
bool interrupt_pending();

// A function that the host runs on the calling thread right before it leaves
// any of its services by longjmp (an error, an interrupt, a refused
// transient allocation), so that a call which keeps threads running between
// host calls can stop them first. One at a time; null removes it. The host
// removes the hook before running it.
void set_leave_hook(void (*hook)(void*), void* context);

// General heap for list entries: allocate returns null when memory is short.
void* allocate(std::size_t bytes);
void release(void* block);

// Working memory that lives until the entry point's call ends, however it
// ends: the host reclaims it after a return, an error or an interrupt alike,
// so it is never released by the caller. Aligned for doubles. Raises the host
// error when memory is short (and so never returns null).
void* transient_allocate(std::size_t bytes);

}  // namespace quillane::host

#endif
