#include "test_host.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "core/host_services.h"

namespace test_host {
namespace {

std::deque<double> script;
std::size_t draws = 0;
std::string captured;
long interrupt_at = 0;
long poll_count = 0;
long blocks = 0;
long allocations_left = -1;
int begins = 0;
int ends = 0;
std::string last_error;
// The transient blocks handed out since the last reset; what a test leaves
// is freed when the program ends.
struct TransientArena {
  std::vector<void*> blocks;
  void free_all() {
    for (void* block : blocks) std::free(block);
    blocks.clear();
  }
  ~TransientArena() { free_all(); }
};
TransientArena transient_arena;
std::size_t transient_total = 0;
std::jmp_buf* jump_target = nullptr;
Outcome jump_outcome = Outcome::returned;
bool interrupt_held = false;
void (*leave_hook)(void*) = nullptr;
void* leave_context = nullptr;
long hook_runs = 0;

[[noreturn]] void leave(Outcome outcome) {
  void (*hook)(void*) = leave_hook;
  leave_hook = nullptr;
  if (hook != nullptr) {
    ++hook_runs;
    hook(leave_context);
  }
  if (jump_target == nullptr) {
    std::fprintf(stderr, "test host: error outside a guarded call: %s\n", last_error.c_str());
    std::abort();
  }
  jump_outcome = outcome;
  std::longjmp(*jump_target, 1);
}

std::string format(const char* fmt, va_list values) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, values);
  return text;
}

}  // namespace

void reset() {
  script.clear();
  draws = 0;
  captured.clear();
  interrupt_at = 0;
  poll_count = 0;
  allocations_left = -1;
  begins = 0;
  ends = 0;
  last_error.clear();
  interrupt_held = false;
  leave_hook = nullptr;
  leave_context = nullptr;
  hook_runs = 0;
  transient_arena.free_all();
  transient_total = 0;
}

void script_uniform(const std::vector<double>& values) {
  script.insert(script.end(), values.begin(), values.end());
}
std::size_t draws_made() { return draws; }
std::size_t draws_left() { return script.size(); }
const std::string& console() { return captured; }
void arm_interrupt(long k) {
  poll_count = 0;
  interrupt_at = k;
}
long polls() { return poll_count; }
long live_blocks() { return blocks; }
void fail_allocations_after(long n) { allocations_left = n; }
std::size_t transient_bytes() { return transient_total; }
long transient_blocks() { return static_cast<long>(transient_arena.blocks.size()); }
int random_begins() { return begins; }
int random_ends() { return ends; }
const std::string& error_message() { return last_error; }
bool leave_hook_set() { return leave_hook != nullptr; }
long leave_hook_runs() { return hook_runs; }

Outcome guarded(void (*fn)(void*), void* context) {
  std::jmp_buf env;
  std::jmp_buf* outer = jump_target;
  jump_target = &env;
  if (setjmp(env) == 0) {
    fn(context);
    jump_target = outer;
    return Outcome::returned;
  }
  jump_target = outer;
  return jump_outcome;
}

}  // namespace test_host

namespace quillane::host {

void raise_error(const char* fmt, ...) {
  va_list values;
  va_start(values, fmt);
  test_host::last_error = test_host::format(fmt, values);
  va_end(values);
  test_host::leave(test_host::Outcome::error);
}

void print(const char* fmt, ...) {
  va_list values;
  va_start(values, fmt);
  test_host::captured += test_host::format(fmt, values);
  va_end(values);
}

void begin_random() { ++test_host::begins; }
void end_random() { ++test_host::ends; }

double uniform() {
  if (test_host::script.empty()) {
    ADD_FAILURE() << "the scripted uniform stream ran dry after " << test_host::draws << " draws";
    test_host::last_error = "uniform stream ran dry";
    test_host::leave(test_host::Outcome::error);
  }
  const double u = test_host::script.front();
  test_host::script.pop_front();
  ++test_host::draws;
  return u;
}

void check_interrupt() {
  if (test_host::interrupt_held) {
    test_host::interrupt_held = false;
    test_host::leave(test_host::Outcome::interrupt);
  }
  ++test_host::poll_count;
  if (test_host::interrupt_at > 0 && test_host::poll_count == test_host::interrupt_at) {
    test_host::leave(test_host::Outcome::interrupt);
  }
}

bool interrupt_pending() {
  if (test_host::interrupt_held) return true;
  ++test_host::poll_count;
  if (test_host::interrupt_at > 0 && test_host::poll_count == test_host::interrupt_at) {
    test_host::interrupt_held = true;
  }
  return test_host::interrupt_held;
}

void set_leave_hook(void (*hook)(void*), void* context) {
  test_host::leave_hook = hook;
  test_host::leave_context = context;
}

void* allocate(std::size_t bytes) {
  if (test_host::allocations_left == 0) return nullptr;
  if (test_host::allocations_left > 0) --test_host::allocations_left;
  void* block = std::malloc(bytes);
  if (block != nullptr) ++test_host::blocks;
  return block;
}

void release(void* block) {
  if (block != nullptr) --test_host::blocks;
  std::free(block);
}

void* transient_allocate(std::size_t bytes) {
  if (test_host::allocations_left == 0) {
    end_random();
    test_host::last_error = test_host::transient_refused;
    test_host::leave(test_host::Outcome::error);
  }
  if (test_host::allocations_left > 0) --test_host::allocations_left;
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) raise_error("test host: transient memory exhausted");
  test_host::transient_arena.blocks.push_back(block);
  test_host::transient_total += bytes;
  return block;
}

}  // namespace quillane::host
