// The host services on R's C API: the core's draws, console, interrupt
// polls, errors and memory (core/host_services.h) as R provides them. R's
// headers are known to src/r and src/init.cpp alone: this file, the
// registration, and the front end's .Call entries with the readers and
// builders of their lists; nothing under src/core includes them.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Print.h>
#include <R_ext/Random.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include "core/host_services.h"
#include "r/progress_function.h"

namespace quillane::host {
namespace {

// True between begin_random and end_random. R leaves a call by longjmp from
// an interrupt (or an elapsed-time limit) in the poll or in console output;
// the generator's state is stored on the way out, so that R's next draws
// continue the stream instead of repeating the numbers the call used.
bool random_open = false;

// The mark of mark_random: R's saved seed vector (.Random.seed) at the mark,
// copied into transient memory, the draws made since and how many of them
// are unused.
const int* marked_seed = nullptr;
int marked_length = 0;
std::size_t draws_since_mark = 0;
std::size_t unused_draws = 0;

// The kind code of a user-supplied generator in .Random.seed[1] %% 100,
// whose state lives outside R and so cannot be put back.
constexpr int user_supplied_kind = 5;

SEXP random_seed_symbol() { return Rf_install(".Random.seed"); }

// Puts back the seed of the mark and replays the used draws, so that the
// generator stands where it would without the unused ones.
void drop_unused_draws() {
  SEXP seed = PROTECT(Rf_allocVector(INTSXP, marked_length));
  std::memcpy(INTEGER(seed), marked_seed, sizeof(int) * static_cast<std::size_t>(marked_length));
  Rf_defineVar(random_seed_symbol(), seed, R_GlobalEnv);
  UNPROTECT(1);
  GetRNGstate();
  for (std::size_t used = draws_since_mark - unused_draws; used > 0; --used) unif_rand();
}

void store_random_state() {
  if (random_open) {
    random_open = false;
    if (marked_seed != nullptr && unused_draws > 0) drop_unused_draws();
    marked_seed = nullptr;
    unused_draws = 0;
    PutRNGstate();
  }
}

// The hook of set_leave_hook: it stops the call's threads before R leaves
// the call by longjmp.
void (*leave_hook)(void*) = nullptr;
void* leave_context = nullptr;

void run_leave_hook() {
  void (*hook)(void*) = leave_hook;
  leave_hook = nullptr;
  if (hook != nullptr) hook(leave_context);
}

void store_on_jump(void* /*unused*/, Rboolean jump) {
  if (jump) {
    run_leave_hook();
    store_random_state();
  }
}

// Runs fn(data) and stores the generator's state if R leaves it by longjmp.
void run_storing_on_jump(SEXP (*fn)(void*), void* data) {
  static SEXP continuation = nullptr;
  if (continuation == nullptr) {
    continuation = R_MakeUnwindCont();
    R_PreserveObject(continuation);
  }
  R_UnwindProtect(fn, data, store_on_jump, nullptr, continuation);
}

SEXP poll_interrupt(void* /*unused*/) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

// An interrupt that interrupt_pending() caught on its way out and holds
// until check_interrupt() lets it go on. R's own unwinding is stopped in
// mid-flight (the jump to its target is kept in the continuation), so the
// interrupt stays what it was, with its handlers, and so does any error a
// poll raises (such as an elapsed-time limit).
bool interrupt_held = false;
SEXP held_jump = nullptr;

// Made before any thread starts: making it allocates, and so may raise.
void prepare_held_jump() {
  if (held_jump == nullptr) {
    held_jump = R_MakeUnwindCont();
    R_PreserveObject(held_jump);
  }
}

// Leaves R's unwinding for the frame of interrupt_pending(), as C++ code
// called from R does to run its own cleanup before an R jump goes on.
void hold_jump(void* target, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(target), 1);
}

SEXP print_text(void* text) {
  Rprintf("%s", static_cast<const char*>(text));
  return R_NilValue;
}

// The function of set_progress_function, or R_NilValue.
SEXP progress_function = R_NilValue;

// Calls the progress function on the epoch's figures.
SEXP call_progress_function(void* progress) {
  const auto* p = static_cast<const EpochProgress*>(progress);
  SEXP values = PROTECT(Rf_allocVector(REALSXP, 7));
  double* v = REAL(values);
  v[0] = p->epoch;
  v[1] = p->epochs;
  v[2] = p->growing ? 1.0 : 0.0;
  v[3] = p->nodes_grown;
  v[4] = p->nodes;
  v[5] = p->error;
  v[6] = p->elapsed_seconds;
  SEXP call = PROTECT(Rf_lang2(progress_function, values));
  Rf_eval(call, R_GlobalEnv);
  UNPROTECT(2);
  return R_NilValue;
}

struct TransientRequest {
  std::size_t bytes;
  void* block;
};

SEXP transient_block(void* request) {
  auto* r = static_cast<TransientRequest*>(request);
  r->block = R_alloc(r->bytes, 1);
  return R_NilValue;
}

}  // namespace

void raise_error(const char* format, ...) {
  char message[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(message, sizeof message, format, values);
  va_end(values);
  run_leave_hook();
  Rf_error("%s", message);
}

void print(const char* format, ...) {
  char text[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  run_storing_on_jump(print_text, text);
}

void set_progress_function(SEXP function) { progress_function = function; }

// The function may raise (an error, an interrupt, a handler that leaves), as
// printing may: the generator's state is stored on the way out.
void report_progress(const EpochProgress& progress) {
  if (progress_function == R_NilValue) return;
  EpochProgress copy = progress;
  run_storing_on_jump(call_progress_function, &copy);
}

void begin_random() {
  GetRNGstate();
  random_open = true;
}

void end_random() { store_random_state(); }

double uniform() {
  ++draws_since_mark;
  return unif_rand();
}

namespace {

// Saves the generator's state as .Random.seed and copies it; leaves
// marked_seed null for a generator whose state R does not hold.
SEXP save_seed(void* /*unused*/) {
  PutRNGstate();
  SEXP seed = Rf_findVarInFrame(R_GlobalEnv, random_seed_symbol());
  if (TYPEOF(seed) != INTSXP || XLENGTH(seed) < 1 || XLENGTH(seed) > 1 << 20 ||
      INTEGER(seed)[0] % 100 == user_supplied_kind) {
    return R_NilValue;
  }
  const int length = LENGTH(seed);
  int* copy = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(length), sizeof(int)));
  std::memcpy(copy, INTEGER(seed), sizeof(int) * static_cast<std::size_t>(length));
  marked_length = length;
  marked_seed = copy;
  return R_NilValue;
}

}  // namespace

bool mark_random() {
  marked_seed = nullptr;
  run_storing_on_jump(save_seed, nullptr);
  draws_since_mark = 0;
  unused_draws = 0;
  return marked_seed != nullptr;
}

void set_unused_draws(std::size_t count) { unused_draws = count; }

void check_interrupt() {
  if (interrupt_held) {
    interrupt_held = false;
    run_leave_hook();
    store_random_state();
    R_ContinueUnwind(held_jump);
  }
  run_storing_on_jump(poll_interrupt, nullptr);
}

bool interrupt_pending() {
  if (interrupt_held) return true;
  prepare_held_jump();
  std::jmp_buf target;
  if (setjmp(target) != 0) {
    interrupt_held = true;
    return true;
  }
  R_UnwindProtect(poll_interrupt, nullptr, hold_jump, &target, held_jump);
  return false;
}

void set_leave_hook(void (*hook)(void*), void* context) {
  if (hook != nullptr) prepare_held_jump();
  leave_hook = hook;
  leave_context = context;
}

void* allocate(std::size_t bytes) { return std::malloc(bytes); }

void release(void* block) { std::free(block); }

// R reclaims R_alloc memory when the call from R ends (a .Call entry, or
// one of the by-pointer .C entry points), by return or by longjmp.
// R_alloc raises its own error when memory is short, so the generator's
// state is stored if it leaves. It returns null for a size of 0, so every
// request asks for a byte.
void* transient_allocate(std::size_t bytes) {
  TransientRequest request{bytes > 0 ? bytes : 1, nullptr};
  run_storing_on_jump(transient_block, &request);
  return request.block;
}

}  // namespace quillane::host
