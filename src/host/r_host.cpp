// The host services on R's C API. The only source besides the registration
// that includes R headers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Print.h>
#include <R_ext/Random.h>
#include <R_ext/Utils.h>

#include "host/host_services.h"

namespace quillane::host {
namespace {

// True between begin_random and end_random, so that an error raised in that
// span still stores the generator's state and R's next draw continues the
// stream instead of repeating it.
bool random_open = false;

void store_random_state() {
  if (random_open) {
    random_open = false;
    PutRNGstate();
  }
}

}  // namespace

void raise_error(const char* format, ...) {
  char message[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(message, sizeof message, format, values);
  va_end(values);
  store_random_state();
  Rf_error("%s", message);
}

void print(const char* format, ...) {
  va_list values;
  va_start(values, format);
  Rvprintf(format, values);
  va_end(values);
}

void begin_random() {
  GetRNGstate();
  random_open = true;
}

void end_random() { store_random_state(); }

double uniform() { return unif_rand(); }

void check_interrupt() { R_CheckUserInterrupt(); }

void* allocate(std::size_t bytes) { return std::malloc(bytes); }

void release(void* block) { std::free(block); }

// R reclaims R_alloc memory when the .C call ends, by return or by longjmp.
// R_alloc returns null for a size of 0, so every request asks for a byte.
void* transient_allocate(std::size_t bytes) { return R_alloc(bytes > 0 ? bytes : 1, 1); }

}  // namespace quillane::host
