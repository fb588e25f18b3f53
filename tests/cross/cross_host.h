// The host of the cross-platform driver: a uniform stream from a fixed
// integer generator (the same numbers on every processor), a captured
// console, errors that leave the call by longjmp as R's do, and transient
// memory freed after every call.
#ifndef QUILLANE_CROSS_HOST_H
#define QUILLANE_CROSS_HOST_H

#include <cstdint>
#include <string>

namespace cross_host {

// Starts a call: the stream from `seed`, an empty console, no error.
void reset(std::uint64_t seed);

// Runs fn(context) as R runs an entry point; true when it returned, false
// when it raised an error.
bool guarded(void (*fn)(void*), void* context);

template <class F>
bool run(F&& f) {
  return guarded([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

const std::string& console();
const std::string& error_message();
std::uint64_t draws_made();

// The next number of a stream seeded by `state`, 0 <= u < 1, exact on
// every processor: the top 53 bits of a 64-bit integer generator, scaled
// by a power of two.
double uniform_from(std::uint64_t& state);

}  // namespace cross_host

#endif
