// Typed and cache-line-aligned views of the host's transient memory
// (host::transient_allocate): room that lives until the entry point's call
// ends, however it ends, and is never released by the caller. Nothing placed
// here ever has its destructor run.
#ifndef QUILLANE_CORE_TRANSIENT_MEMORY_H
#define QUILLANE_CORE_TRANSIENT_MEMORY_H

#include <cstddef>
#include <cstdint>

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

}  // namespace quillane::host

#endif
