// Benchmark of the threaded paths: mapping on 1 to 8 threads against the
// front end's sequential mapping, and training with its distance scans
// split over threads against training on one thread, at growing map sizes.
// Every threaded run is checked against the single-threaded one: outputs,
// draws made and the next number of the stream.
#include "core/strict_fp.h"
#include "threads_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_host.h"
#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/map/map_data.h"
#include "core/map/parallel_mapping.h"
#include "core/train/training_run.h"
#include "core/train/training_settings.h"

namespace threads_bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<double> uniform_values(std::size_t n, std::uint64_t seed) {
  bench_host::reset(seed);
  std::vector<double> v(n);
  for (double& x : v) x = bench_host::uniform();
  return v;
}

// ---------------------------------------------------------------- mapping

struct MapRun {
  std::vector<double> node, distance, hits;
  std::uint64_t draws;
  double next_draw;
  double seconds;
};

MapRun map_once(const std::vector<double>& data, int rows, const std::vector<double>& weights,
                int nodes, int cols, int threads) {
  MapRun run{std::vector<double>(rows), std::vector<double>(rows), std::vector<double>(nodes),
             0, 0.0, 0.0};
  const quillane::map::DistanceKernel kernel = quillane::map::best_kernel();
  bench_host::reset(31);
  const Clock::time_point start = Clock::now();
  if (threads == 1) {
    // The front end's sequential mapping, polling every 4096 rows.
    quillane::map::map_rows(rows, nodes, cols, data.data(), weights.data(), run.node.data(),
                            run.distance.data(), run.hits.data(), kernel, 4096);
  } else {
    quillane::map::map_rows_threaded(rows, nodes, cols, data.data(), weights.data(),
                                     run.node.data(), run.distance.data(), run.hits.data(),
                                     kernel, 4096, threads);
  }
  run.seconds = seconds_since(start);
  run.draws = bench_host::draws();
  run.next_draw = bench_host::uniform();
  return run;
}

void mapping_table(bool quick) {
  const int rows = quick ? 100000 : 1000000, cols = 16, nodes = 1000;
  const std::vector<double> data = uniform_values(static_cast<std::size_t>(rows) * cols, 21);
  // The nodes are data-like rows of the same distribution.
  const std::vector<double> weights = uniform_values(static_cast<std::size_t>(nodes) * cols, 22);
  std::printf("\nThreaded mapping, %d rows x %d columns onto %d nodes (%s kernel), whole call\n",
              rows, cols, nodes, quillane::map::kernel_name(quillane::map::best_kernel()));
  std::printf("%8s | %10s %10s %9s | %8s | %s\n", "threads", "seconds", "per row", "speed-up",
              "draws", "same bits");
  const int repeats = quick ? 1 : 3;
  MapRun reference;
  double single = 0.0;
  for (int threads : {1, 2, 4, 8}) {
    std::vector<double> times;
    bool same = true;
    MapRun run;
    for (int r = 0; r < repeats; ++r) {
      run = map_once(data, rows, weights, nodes, cols, threads);
      times.push_back(run.seconds);
      if (threads == 1 && r == 0) reference = run;
      same = same && same_bits(run.node, reference.node) &&
             same_bits(run.distance, reference.distance) && same_bits(run.hits, reference.hits) &&
             run.draws == reference.draws &&
             std::memcmp(&run.next_draw, &reference.next_draw, sizeof(double)) == 0;
    }
    const double t = median(times);
    if (threads == 1) single = t;
    std::printf("%8d | %8.3f s %7.3f us %8.2fx | %8llu | %s\n", threads, t, t / rows * 1e6,
                single / t, static_cast<unsigned long long>(run.draws), same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

}  // namespace

void run(bool quick, const char* only) {
  const bool all = only == nullptr || only[0] == '\0';
  if (all || std::strcmp(only, "threads") == 0 || std::strcmp(only, "threaded_map") == 0) {
    mapping_table(quick);
  }
}

}  // namespace threads_bench
