#include "fuzz_host.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"
#include "core/host_services.h"

namespace fuzz_host {
namespace {

Script script;
std::size_t draw_at = 0;
std::uint64_t generator = 0;
std::vector<double> handed_out;
long poll_count = 0;
long print_count = 0;
std::string captured;
std::string last_error;
int begins = 0;
int ends = 0;
bool random_open = false;
long allocation_count = 0;
long blocks = 0;
bool refused = false;
// The call's working memory, freed at the next reset (and what the last
// call left, when the program ends).
struct TransientArena {
  std::vector<void*> blocks;
  void free_all() {
    for (void* block : blocks) std::free(block);
    blocks.clear();
  }
  ~TransientArena() { free_all(); }
};
TransientArena transient;
std::jmp_buf* jump_target = nullptr;
Outcome jump_outcome = Outcome::returned;

[[noreturn]] void leave(Outcome outcome) {
  FUZZ_CHECK(jump_target != nullptr);
  jump_outcome = outcome;
  std::longjmp(*jump_target, 1);
}

// A service that can leave by longjmp: nothing may be held across it.
void expect_nothing_held() { FUZZ_CHECK(blocks == 0); }

// splitmix64: the draws once the input has none left.
double generated_uniform() {
  generator += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = generator;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Two input bytes per draw: k / 65536, with the last value standing for the
// largest double below 1.
double scripted_uniform() {
  const unsigned k = static_cast<unsigned>(script.draw_bytes[draw_at]) << 8 |
                     script.draw_bytes[draw_at + 1];
  draw_at += 2;
  if (k == 0xFFFF) return 0x1.fffffffffffffp-1;
  return static_cast<double>(k) / 65536.0;
}

}  // namespace

void reset(const Script& next) {
  script = next;
  draw_at = 0;
  generator = 0x51A7E5EEDull;
  handed_out.clear();
  poll_count = 0;
  print_count = 0;
  captured.clear();
  last_error.clear();
  begins = 0;
  ends = 0;
  random_open = false;
  allocation_count = 0;
  blocks = 0;
  refused = false;
  transient.free_all();
}

Outcome guarded(void (*fn)(void*), void* context) {
  std::jmp_buf env;
  jump_target = &env;
  if (setjmp(env) == 0) {
    fn(context);
    jump_target = nullptr;
    return Outcome::returned;
  }
  jump_target = nullptr;
  return jump_outcome;
}

const std::vector<double>& draws() { return handed_out; }
long polls() { return poll_count; }
long prints() { return print_count; }
const std::string& console() { return captured; }
const std::string& error_message() { return last_error; }
int random_begins() { return begins; }
int random_ends() { return ends; }
long allocations() { return allocation_count; }
long live_blocks() { return blocks; }
bool allocation_refused() { return refused; }

}  // namespace fuzz_host

namespace quillane::host {

using namespace fuzz_host;

void raise_error(const char* format, ...) {
  expect_nothing_held();
  // An error inside a span of draws stores the generator's state first, or
  // the host's next draws would repeat the ones the call made.
  FUZZ_CHECK(!random_open);
  char text[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  last_error = text;
  leave(Outcome::error);
}

void print(const char* format, ...) {
  expect_nothing_held();
  char text[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  captured += text;
  ++print_count;
  if (script.interrupt_at == InterruptAt::print && print_count == script.interrupt_count) {
    leave(Outcome::interrupt);
  }
}

void begin_random() {
  FUZZ_CHECK(!random_open);
  random_open = true;
  ++begins;
}

void end_random() {
  FUZZ_CHECK(random_open);
  random_open = false;
  ++ends;
}

double uniform() {
  FUZZ_CHECK(random_open);
  const double u =
      draw_at + 2 <= script.draw_size ? scripted_uniform() : generated_uniform();
  handed_out.push_back(u);
  return u;
}

void check_interrupt() {
  expect_nothing_held();
  ++poll_count;
  if (script.interrupt_at == InterruptAt::poll && poll_count == script.interrupt_count) {
    leave(Outcome::interrupt);
  }
}

// The by-pointer entry points poll only through check_interrupt and start
// no threads, so they never need these two.
bool interrupt_pending() {
  FUZZ_CHECK(false);
  return false;
}

void set_leave_hook(void (*)(void*), void*) { FUZZ_CHECK(false); }

void* allocate(std::size_t bytes) {
  if (script.allocations_before_refusal >= 0 &&
      allocation_count >= script.allocations_before_refusal) {
    refused = true;
    return nullptr;
  }
  ++allocation_count;
  void* block = std::malloc(bytes);
  FUZZ_CHECK(block != nullptr);
  ++blocks;
  return block;
}

void release(void* block) {
  if (block == nullptr) return;
  FUZZ_CHECK(blocks > 0);
  --blocks;
  std::free(block);
}

// Transient memory lives until the call ends, as R_alloc memory does; the
// host reclaims it at the next reset.
void* transient_allocate(std::size_t bytes) {
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  FUZZ_CHECK(block != nullptr);
  transient.blocks.push_back(block);
  return block;
}

}  // namespace quillane::host
