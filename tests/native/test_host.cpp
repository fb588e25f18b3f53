#include "test_host.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/host_services.h"

namespace test_host {
namespace {

// The scripted draws; those before `next` have been handed out.
std::vector<double> script;
std::size_t next = 0;
std::vector<double> handed_out;
bool generated_after_script = false;
std::uint64_t generator = 0;
void (*dry_stream_report)(std::size_t) = nullptr;
std::string captured;
long print_count = 0;
std::vector<quillane::host::EpochProgress> reported;
long print_interrupt_at = 0;
long interrupt_at = 0;
long poll_count = 0;
long blocks = 0;
long heap_count = 0;
long allocations_left = -1;
bool refused = false;
int begins = 0;
int ends = 0;
bool random_open = false;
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
// The mark of mark_random: where the script and the generator stood, how
// many values had been handed out, and how many draws since are unused.
bool marked = false;
bool mark_refused = false;
std::size_t marked_next = 0;
std::uint64_t marked_generator = 0;
std::size_t marked_handed_out = 0;
std::size_t unused_draws = 0;
std::jmp_buf* jump_target = nullptr;
Outcome jump_outcome = Outcome::returned;

// A broken calling rule ends the program: the fuzzer keeps the input, and
// the native test run names the rule.
void require(bool kept, const char* rule) {
  if (kept) return;
  std::fprintf(stderr, "test host: %s\n", rule);
  std::abort();
}

bool interrupt_held = false;
void (*leave_hook)(void*) = nullptr;
void* leave_context = nullptr;
long hook_runs = 0;

// A service that can leave by longjmp: nothing may be held across it.
void expect_nothing_held() {
  require(blocks == 0, "heap blocks held across a service that can leave by longjmp");
}

double draw();

// Closes the bracket as R's host does: with unused draws since a mark, the
// stream goes back to the mark and the used draws are made again.
void close_random() {
  random_open = false;
  if (marked && unused_draws > 0) {
    const std::size_t used = handed_out.size() - marked_handed_out - unused_draws;
    next = marked_next;
    generator = marked_generator;
    handed_out.resize(marked_handed_out);
    for (std::size_t k = 0; k < used; ++k) draw();
  }
  marked = false;
  unused_draws = 0;
}

// Abandons the guarded call. With the bracket open the generator's state is
// stored on the way out, as R's unwind handler does.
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
  if (random_open) close_random();
  jump_outcome = outcome;
  std::longjmp(*jump_target, 1);
}

std::string format(const char* fmt, va_list values) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, values);
  return text;
}

// Counts an allocation against the armed limit; false when it is refused.
bool allocation_allowed() {
  if (allocations_left == 0) {
    refused = true;
    return false;
  }
  if (allocations_left > 0) --allocations_left;
  return true;
}

}  // namespace

double splitmix_uniform(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void reset() {
  script.clear();
  next = 0;
  handed_out.clear();
  generated_after_script = false;
  generator = 0x51A7E5EEDull;
  captured.clear();
  print_count = 0;
  reported.clear();
  print_interrupt_at = 0;
  interrupt_at = 0;
  poll_count = 0;
  blocks = 0;
  heap_count = 0;
  allocations_left = -1;
  refused = false;
  begins = 0;
  ends = 0;
  random_open = false;
  marked = false;
  mark_refused = false;
  unused_draws = 0;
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
std::size_t draws_made() { return handed_out.size(); }
std::size_t draws_left() { return script.size() - next; }
const std::vector<double>& draws() { return handed_out; }
void refuse_random_mark() { mark_refused = true; }
std::size_t unused_draws_now() { return unused_draws; }
void continue_with_generator() { generated_after_script = true; }
void continue_with_generator(std::uint64_t seed) {
  generated_after_script = true;
  generator = seed;
}
void on_dry_stream(void (*report)(std::size_t)) { dry_stream_report = report; }
const std::string& console() { return captured; }
long prints() { return print_count; }
const std::vector<quillane::host::EpochProgress>& progress_reports() { return reported; }
void arm_interrupt(long k) {
  poll_count = 0;
  interrupt_at = k;
}
long polls() { return poll_count; }
void arm_print_interrupt(long k) {
  print_count = 0;
  print_interrupt_at = k;
}
long live_blocks() { return blocks; }
long heap_allocations() { return heap_count; }
void fail_allocations_after(long n) { allocations_left = n; }
bool allocation_refused() { return refused; }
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
  test_host::expect_nothing_held();
  // An error inside a span of draws stores the generator's state first, or
  // the host's next draws would repeat the ones the call made.
  test_host::require(!test_host::random_open, "an error raised inside begin_random/end_random");
  va_list values;
  va_start(values, fmt);
  test_host::last_error = test_host::format(fmt, values);
  va_end(values);
  test_host::leave(test_host::Outcome::error);
}

void print(const char* fmt, ...) {
  test_host::expect_nothing_held();
  va_list values;
  va_start(values, fmt);
  test_host::captured += test_host::format(fmt, values);
  va_end(values);
  ++test_host::print_count;
  if (test_host::print_interrupt_at > 0 &&
      test_host::print_count == test_host::print_interrupt_at) {
    test_host::leave(test_host::Outcome::interrupt);
  }
}

void report_progress(const EpochProgress& progress) {
  test_host::expect_nothing_held();
  test_host::reported.push_back(progress);
}

void begin_random() {
  test_host::require(!test_host::random_open, "begin_random with the bracket open");
  test_host::random_open = true;
  ++test_host::begins;
}

void end_random() {
  test_host::require(test_host::random_open, "end_random without begin_random");
  test_host::close_random();
  ++test_host::ends;
}

bool mark_random() {
  test_host::require(test_host::random_open, "a mark outside begin_random/end_random");
  if (test_host::mark_refused) return false;
  test_host::marked = true;
  test_host::marked_next = test_host::next;
  test_host::marked_generator = test_host::generator;
  test_host::marked_handed_out = test_host::handed_out.size();
  test_host::unused_draws = 0;
  return true;
}

void set_unused_draws(std::size_t count) {
  test_host::require(test_host::marked, "unused draws without a mark");
  test_host::require(count <= test_host::handed_out.size() - test_host::marked_handed_out,
                     "more unused draws than draws since the mark");
  test_host::unused_draws = count;
}

double uniform() {
  test_host::require(test_host::random_open, "a draw outside begin_random/end_random");
  return test_host::draw();
}

}  // namespace quillane::host

namespace test_host {
namespace {

double draw() {
  double u;
  if (test_host::next < test_host::script.size()) {
    u = test_host::script[test_host::next++];
  } else if (test_host::generated_after_script) {
    u = test_host::splitmix_uniform(test_host::generator);
  } else {
    if (test_host::dry_stream_report != nullptr) {
      test_host::dry_stream_report(test_host::handed_out.size());
    }
    test_host::last_error = "uniform stream ran dry";
    test_host::leave(test_host::Outcome::error);
  }
  test_host::handed_out.push_back(u);
  return u;
}

}  // namespace
}  // namespace test_host

namespace quillane::host {

void check_interrupt() {
  test_host::expect_nothing_held();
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
  if (!test_host::allocation_allowed()) return nullptr;
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  test_host::require(block != nullptr, "the heap is exhausted");
  ++test_host::blocks;
  ++test_host::heap_count;
  return block;
}

void release(void* block) {
  if (block == nullptr) return;
  test_host::require(test_host::blocks > 0, "a release of a block the host did not hand out");
  --test_host::blocks;
  std::free(block);
}

void* transient_allocate(std::size_t bytes) {
  if (!test_host::allocation_allowed()) {
    // R_alloc raises its own error, and the R host stores the state on the
    // way out.
    test_host::expect_nothing_held();
    test_host::last_error = test_host::transient_refused;
    test_host::leave(test_host::Outcome::error);
  }
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  test_host::require(block != nullptr, "transient memory is exhausted");
  test_host::transient_arena.blocks.push_back(block);
  test_host::transient_total += bytes;
  return block;
}

}  // namespace quillane::host
