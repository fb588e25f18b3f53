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

void raise_error(const char* format, ...) {
  char message[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(message, sizeof message, format, values);
  va_end(values);
  Rf_error("%s", message);
}

void print(const char* format, ...) {
  va_list values;
  va_start(values, format);
  Rvprintf(format, values);
  va_end(values);
}

void begin_random() { GetRNGstate(); }

void end_random() { PutRNGstate(); }

double uniform() { return unif_rand(); }

void check_interrupt() { R_CheckUserInterrupt(); }

void* allocate(std::size_t bytes) { return std::malloc(bytes); }

void release(void* block) { std::free(block); }

}  // namespace quillane::host
