// The benchmark's tables of the threaded mapping and training.
#ifndef QUILLANE_BENCH_THREADS_BENCH_H
#define QUILLANE_BENCH_THREADS_BENCH_H

namespace threads_bench {

// Prints the tables named by `only` ("threads" for all of them,
// "threaded_map", "threaded_training"), every table when it is empty.
void run(bool quick, const char* only);

}  // namespace threads_bench

#endif
