// The host services of the benchmark: a fast seeded uniform stream, a
// console that is counted and dropped, and heap and transient memory whose
// live bytes are tracked, so a run's peak working memory can be reported.
//
// A quiet host of its own rather than the native tests' host: that one keeps
// every draw it hands out (a record that grows by eight bytes per draw and
// would sit in the figures of time and memory), counts heap blocks rather
// than bytes, and checks the calling rules at every service. The rules are
// checked by the native tests, the fuzz drivers and the cross-platform
// driver, which all run on that host; the benchmark measures, and ends the
// process on any error.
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
