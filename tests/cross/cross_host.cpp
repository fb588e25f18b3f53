/*
 * Stands in for R behind the core's host functions, using state at file level: a counted random
 * stream, collected console text, the last error and a list of transient blocks. reset clears
 * these, guarded runs one function and catches an error's jump, and the accessors then read what
 * the call left. Guarded calls must not nest, because there is a single jump target and the inner
 * call clears it.
 */
#include "cross_host.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/host_services.h"

namespace cross_host {
namespace {

std::uint64_t stream = 0;
std::uint64_t draws = 0;
std::string captured;
std::string last_error;
std::vector<void*> transient;
std::jmp_buf* jump_target = nullptr;

void free_transient() {
  for (void* block : transient) std::free(block);
  transient.clear();
}

}  // namespace

double uniform_from(std::uint64_t& state) {
  // splitmix64
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z = z ^ (z >> 31);
  // z >> 11 is at most 2^53 - 1, which a double holds exactly, so the largest result is 1 - 2^-53.
  return static_cast<double>(z >> 11) * 0x1p-53;
}

void reset(std::uint64_t seed) {
  stream = seed;
  draws = 0;
  captured.clear();
  last_error.clear();
  free_transient();
}

// Nothing local is changed between setjmp and a longjmp back to it, so no
// local needs to be volatile.
bool guarded(void (*fn)(void*), void* context) {
  // raise_error jumps into this buffer, so jump_target is cleared on both ways out, before the
  // buffer's frame ends.
  std::jmp_buf env;
  jump_target = &env;
  if (setjmp(env) == 0) {
    fn(context);
    jump_target = nullptr;
    free_transient();
    return true;
  }
  jump_target = nullptr;
  free_transient();
  return false;
}

const std::string& console() { return captured; }
const std::string& error_message() { return last_error; }
std::uint64_t draws_made() { return draws; }

}  // namespace cross_host

namespace quillane::host {

void raise_error(const char* format, ...) {
  char text[1024];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  // Stored before the jump, since `text` goes with this frame.
  cross_host::last_error = text;
  if (cross_host::jump_target == nullptr) {
    std::fprintf(stderr, "error outside a call: %s\n", text);
    std::abort();
  }
  std::longjmp(*cross_host::jump_target, 1);
}

void print(const char* format, ...) {
  char text[1024];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  cross_host::captured += text;
}

void begin_random() {}
void end_random() {}

double uniform() {
  ++cross_host::draws;
  return cross_host::uniform_from(cross_host::stream);
}

void check_interrupt() {}

// The by-pointer entry points poll only through check_interrupt and start
// no threads, so they never call these two.
bool interrupt_pending() { return false; }
void set_leave_hook(void (*)(void*), void*) {}

// Not tracked: the caller releases the block, and a failed malloc comes back as null.
void* allocate(std::size_t bytes) { return std::malloc(bytes); }
void release(void* block) { std::free(block); }

void* transient_allocate(std::size_t bytes) {
  // malloc(0) may return null, which would look like running out of memory.
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) raise_error("cross host: out of memory");
  cross_host::transient.push_back(block);
  return block;
}

}  // namespace quillane::host
