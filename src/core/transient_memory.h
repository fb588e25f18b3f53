// Typed and cache-line-aligned views of the host's transient memory
// (host::transient_allocate): room that lives until the entry point's call
// ends, however it ends, and is never released by the caller. Nothing placed
// here ever has its destructor run.
#ifndef QUILLANE_CORE_TRANSIENT_MEMORY_H
#define QUILLANE_CORE_TRANSIENT_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/host_services.h"

namespace quillane::host {

// The cache line of the machines the library is built for. Data that threads
// write at the same time starts on a line of its own, so that no line
// travels from core to core between them.
inline constexpr std::size_t cache_line_bytes = 64;

// Transient room for `count` objects of type T, aligned for doubles; never
// null, even for no objects.
template <class T>
T* transient_array(std::size_t count) {
  return static_cast<T*>(transient_allocate(count * sizeof(T)));
}

// Transient room of `bytes` bytes that starts on a cache line.
inline void* transient_cache_aligned(std::size_t bytes) {
  auto* raw = static_cast<unsigned char*>(transient_allocate(bytes + cache_line_bytes));
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
  return raw + (cache_line_bytes - at % cache_line_bytes) % cache_line_bytes;
}

// Transient room for `count` objects of type T that starts on a cache line.
template <class T>
T* transient_cache_aligned_array(std::size_t count) {
  return static_cast<T*>(transient_cache_aligned(count * sizeof(T)));
}

// Per-slot tables of a training call (one entry per node slot) start with
// room for the nodes the call starts with and grow with the map, rather than
// taking room for every slot up to the node limit at the start: a map limited
// to 50,000 nodes that grows to 700 keeps tables of some 1,000 entries.

// The slot count a table grows to when it must hold slots 0 .. needed - 1:
// at least double what it had (so that the growth costs linear time and at
// most twice the final room), at least smallest_slot_table, at most `most`.
inline constexpr int smallest_slot_table = 64;
inline int grown_slot_count(int needed, int had, int most) {
  int slots = had > smallest_slot_table / 2 ? 2 * had : smallest_slot_table;
  if (slots < needed) slots = needed;
  return slots < most ? slots : most;
}

// Transient room for `count` objects of type T that starts with the first
// `kept` objects of `old` (plain data); the rest is for the caller to fill.
// The old room stays until the call ends, as all transient memory does.
template <class T>
T* regrown_transient_array(const T* old, std::size_t kept, std::size_t count) {
  T* grown = transient_array<T>(count);
  if (kept > 0) std::memcpy(static_cast<void*>(grown), old, kept * sizeof(T));
  return grown;
}

// The same with the objects after the first `kept` set to `fill`.
template <class T>
T* regrown_transient_array(const T* old, std::size_t kept, std::size_t count, T fill) {
  T* grown = regrown_transient_array(old, kept, count);
  for (std::size_t i = kept; i < count; ++i) grown[i] = fill;
  return grown;
}

}  // namespace quillane::host

#endif
