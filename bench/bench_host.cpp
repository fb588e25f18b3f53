/*
 * Serves the library's host calls from one seeded random stream and a few byte counters, all held
 * in plain globals without locking. The library's draws and the benchmark's own advance the same
 * sequence and the same draw count. Heap and transient blocks add to one live total, whose highest
 * value is the peak. A reset has to come before the first draw, because the state starts as all
 * zeros and the generator would then return nothing but zeros.
 */
#include "bench_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/host_services.h"

namespace bench_host {
namespace {

std::uint64_t state[4];
std::uint64_t draw_count = 0;
std::size_t console = 0;
std::size_t live = 0;
std::size_t peak = 0;
std::vector<void*> transient_blocks;

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::uint64_t next() {  // xoshiro256**
  const std::uint64_t result = rotl(state[1] * 5, 7) * 9;
  const std::uint64_t t = state[1] << 17;
  state[2] ^= state[0];
  state[3] ^= state[1];
  state[1] ^= state[2];
  state[0] ^= state[3];
  state[2] ^= t;
  state[3] = rotl(state[3], 45);
  return result;
}

void grow_live(std::size_t bytes) {
  live += bytes;
  if (live > peak) peak = live;
}

}  // namespace

void reset(std::uint64_t seed) {
  std::uint64_t z = seed;
  // The mixing maps distinct inputs to distinct outputs and z differs at each step, so at most one
  // word can be zero, even for seed 0.
  for (auto& s : state) {  // splitmix64
    z += 0x9E3779B97F4A7C15ull;
    std::uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    s = x ^ (x >> 31);
  }
  draw_count = 0;
  console = 0;
  for (void* block : transient_blocks) std::free(block);
  transient_blocks.clear();
  live = 0;
  peak = 0;
}

std::uint64_t draws() { return draw_count; }
std::size_t console_bytes() { return console; }
std::size_t peak_bytes() { return peak; }

double uniform() {
  ++draw_count;
  // The top 53 bits fit a double exactly, so the result runs from 0 to 1 - 2^-53 and never reaches
  // 1.
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

}  // namespace bench_host

namespace quillane::host {

void raise_error(const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::fprintf(stderr, "benchmark: the library raised: ");
  std::vfprintf(stderr, format, values);
  std::fprintf(stderr, "\n");
  va_end(values);
  std::exit(1);
}

void print(const char* format, ...) {
  char text[256];
  va_list values;
  va_start(values, format);
  const int n = std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  // vsnprintf returns the full length even when it cuts the text: a message of 300 characters
  // counts as 300, though only 255 are stored.
  if (n > 0) bench_host::console += static_cast<std::size_t>(n);
}

// The benchmark runs report nothing.
void report_progress(const EpochProgress& /*progress*/) {}

void begin_random() {}
void end_random() {}
double uniform() { return bench_host::uniform(); }
// Every run uses all it draws, and the benchmark ends the process on an
// error, so no draw is ever put back.
bool mark_random() { return true; }
void set_unused_draws(std::size_t) {}
void check_interrupt() {}
bool interrupt_pending() { return false; }
// The benchmark ends the process on an error, so nothing needs stopping.
void set_leave_hook(void (*)(void*), void*) {}

// Each heap block carries its size in front, so releases can be counted.
void* allocate(std::size_t bytes) {
  // A header of 16 bytes keeps the caller's pointer on a 16-byte boundary whenever malloc's block
  // is on one.
  auto* block = static_cast<std::size_t*>(std::malloc(bytes + 16));
  if (block == nullptr) return nullptr;
  block[0] = bytes;
  bench_host::grow_live(bytes);
  return reinterpret_cast<char*>(block) + 16;
}

void release(void* p) {
  if (p == nullptr) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
  bench_host::live -= block[0];
  std::free(block);
}

void* transient_allocate(std::size_t bytes) {
  // Asking for at least one byte means a null result can only be a failure.
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) raise_error("benchmark: out of transient memory");
  bench_host::transient_blocks.push_back(block);
  bench_host::grow_live(bytes);
  return block;
}

}  // namespace quillane::host
