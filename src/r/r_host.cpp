// The host services on R's C API. Together with the registration in
// src/init.cpp, the only code that includes R headers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Print.h>
#include <R_ext/Random.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include "core/host_services.h"

namespace quillane::host {
namespace {

// True between begin_random and end_random. R leaves a call by longjmp from
// an interrupt (or an elapsed-time limit) in the poll or in console output;
// the generator's state is stored on the way out, so that R's next draws
// continue the stream instead of repeating the numbers the call used.
bool random_open = false;

void store_random_state() {
  if (random_open) {
    random_open = false;
    PutRNGstate();
  }
}

void store_on_jump(void* /*unused*/, Rboolean jump) {
  if (jump) store_random_state();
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

SEXP print_text(void* text) {
  Rprintf("%s", static_cast<const char*>(text));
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

void begin_random() {
  GetRNGstate();
  random_open = true;
}

void end_random() { store_random_state(); }

double uniform() { return unif_rand(); }

void check_interrupt() { run_storing_on_jump(poll_interrupt, nullptr); }

void* allocate(std::size_t bytes) { return std::malloc(bytes); }

void release(void* block) { std::free(block); }

// R reclaims R_alloc memory when the .C call ends, by return or by longjmp.
// R_alloc raises its own error when memory is short, so the generator's
// state is stored if it leaves. It returns null for a size of 0, so every
// request asks for a byte.
void* transient_allocate(std::size_t bytes) {
  TransientRequest request{bytes > 0 ? bytes : 1, nullptr};
  run_storing_on_jump(transient_block, &request);
  return request.block;
}

}  // namespace quillane::host
