// The host services of the benchmark: a fast seeded uniform stream, a
// console that is counted and dropped, and heap and transient memory whose
// live bytes are tracked, so a run's peak working memory can be reported.
#ifndef QUILLANE_BENCH_HOST_H
#define QUILLANE_BENCH_HOST_H

#include <cstddef>
#include <cstdint>

namespace bench_host {

// Reseeds the uniform stream, frees the transient memory and clears the
// counters.
void reset(std::uint64_t seed);

std::uint64_t draws();
std::size_t console_bytes();
// Highest sum of live heap bytes and transient bytes since the last reset.
std::size_t peak_bytes();

// The next number of the stream (the same one the library sees).
double uniform();

}  // namespace bench_host

#endif
