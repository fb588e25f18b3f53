// Batch epochs timed inside the library: the seconds per epoch of a batch
// run on a map of a given size, for 1, 2, 4 and 8 threads, and the one-row
// floor of the same scans (the same rows mapped one row per weight load on
// one thread). Timed here rather than from R, where a call's fixed costs
// (checks, the mapping at the end) swamp the difference of two runs on a
// busy machine. bench/batch_speed.R builds and runs it.
//
//   batch_epoch_bench rows cols nodes...
#include "core/strict_fp.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_host.h"
#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/train/batch_epoch.h"
#include "core/train/training_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ten clusters in `cols` columns, column-major.
std::vector<double> mixture(int rows, int cols) {
  bench_host::reset(42);
  std::vector<double> centres(10 * static_cast<std::size_t>(cols));
  for (double& c : centres) c = (bench_host::uniform() - 0.5) * 12.0;
  std::vector<double> x(static_cast<std::size_t>(rows) * cols);
  for (int r = 0; r < rows; ++r) {
    const int k = static_cast<int>(bench_host::uniform() * 10.0);
    for (int c = 0; c < cols; ++c) {
      const double noise = bench_host::uniform() + bench_host::uniform() - 1.0;
      x[r + static_cast<std::size_t>(c) * rows] = centres[k + 10 * c] + noise;
    }
  }
  return x;
}

struct Run {
  std::vector<double> weights, node_pos, node_error, hits, progress;
  int n_nodes;
  double threshold, decay;
  int capacity;
};

// A batch run of `epochs` epochs from the map in `run` (its node count at
// its capacity, so growth adds nothing), timed.
double time_epochs(const std::vector<double>& x, int rows, int cols, Run run, int epochs,
                   int threads, int growth_cap) {
  bench_host::reset(7);
  run.progress.assign(static_cast<std::size_t>(epochs) * 5, 0.0);
  quillane::train::TrainingSettings s = quillane::train::training_settings(
      x.data(), run.weights.data(), run.node_error.data(), epochs, rows, &run.n_nodes, 0.5,
      run.hits.data(), &run.decay, 0.5, cols, &run.threshold, run.node_pos.data(), 2.0,
      run.capacity, run.progress.data(), epochs, quillane::grid::Topology::hexagonal,
      quillane::train::smoothing_phase, quillane::train::no_response, 1.0);
  s.kernel = quillane::map::best_kernel();
  s.report = quillane::train::EpochReport::silent;
  s.counted_paths = true;
  s.threads = threads;
  s.growth_cap = growth_cap;
  s.final_radius = 1.0;
  s.pruning = quillane::train::Pruning::connected;
  const Clock::time_point start = Clock::now();
  quillane::host::begin_random();
  quillane::train::run_batch_training(s, quillane::train::BatchOptions{nullptr});
  quillane::host::end_random();
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: batch_epoch_bench rows cols nodes...\n");
    return 2;
  }
  const int rows = std::atoi(argv[1]);
  const int cols = std::atoi(argv[2]);
  const std::vector<double> x = mixture(rows, cols);
  for (int a = 3; a < argc; ++a) {
    const int want = std::atoi(argv[a]);
    // Grow a map of `want` nodes in batch epochs (capped there), on 8 threads.
    Run run;
    run.capacity = want + 6;
    run.weights.assign(static_cast<std::size_t>(run.capacity) * cols, std::nan(""));
    run.node_pos.assign(static_cast<std::size_t>(run.capacity) * 2, std::nan(""));
    run.node_error.assign(run.capacity, 0.0);
    run.hits.assign(run.capacity, 0.0);
    const double px[] = {0.0, 1.0, 0.5, 1.5};
    const double py[] = {0.0, 0.0, 0.75, 0.75};
    for (int j = 0; j < 4; ++j) {
      run.node_pos[j] = px[j];
      run.node_pos[j + run.capacity] = py[j];
      for (int c = 0; c < cols; ++c) {
        run.weights[j + static_cast<std::size_t>(c) * run.capacity] =
            x[j * 101 + static_cast<std::size_t>(c) * rows];
      }
    }
    run.n_nodes = 4;
    run.threshold = -4.0 * std::log(0.4);
    run.decay = 0.5;
    {
      const int epochs = 72;
      bench_host::reset(3);
      run.progress.assign(static_cast<std::size_t>(epochs) * 5, 0.0);
      quillane::train::TrainingSettings s = quillane::train::training_settings(
          x.data(), run.weights.data(), run.node_error.data(), epochs, rows, &run.n_nodes, 0.5,
          run.hits.data(), &run.decay, 0.5, cols, &run.threshold, run.node_pos.data(), 2.0,
          run.capacity, run.progress.data(), epochs, quillane::grid::Topology::hexagonal,
          quillane::train::growing_phase, quillane::train::no_response, 1.0);
      s.kernel = quillane::map::best_kernel();
      s.report = quillane::train::EpochReport::silent;
      s.counted_paths = true;
      s.threads = 8;
      s.growth_cap = want;
      s.final_radius = 1.0;
      s.pruning = quillane::train::Pruning::connected;
      quillane::host::begin_random();
      quillane::train::run_batch_training(s, quillane::train::BatchOptions{nullptr});
      quillane::host::end_random();
    }
    const int nodes = run.n_nodes;
    // Smoothing epochs on the grown map: the least of three runs of five.
    const int epochs = 5;
    double per_epoch[4];
    const int thread_counts[] = {1, 2, 4, 8};
    for (int t = 0; t < 4; ++t) {
      double best = 1e300;
      for (int k = 0; k < 3; ++k) {
        const double took = time_epochs(x, rows, cols, run, epochs, thread_counts[t], nodes);
        if (took < best) best = took;
      }
      per_epoch[t] = best / epochs;
    }
    // The one-row floor: every row mapped on one thread, one row per load.
    std::vector<double> live(static_cast<std::size_t>(nodes) * cols);
    for (int c = 0; c < cols; ++c) {
      for (int j = 0; j < nodes; ++j) {
        live[j + static_cast<std::size_t>(c) * nodes] =
            run.weights[j + static_cast<std::size_t>(c) * run.capacity];
      }
    }
    std::vector<double> row_node(rows), row_dist(rows), hits(nodes, 0.0);
    double floor_s = 1e300;
    for (int k = 0; k < 3; ++k) {
      bench_host::reset(9);
      const Clock::time_point start = Clock::now();
      quillane::host::begin_random();
      quillane::map::map_rows(rows, nodes, cols, x.data(), live.data(), row_node.data(),
                              row_dist.data(), hits.data(), quillane::map::best_kernel(), 0);
      quillane::host::end_random();
      const double took = seconds_since(start);
      if (took < floor_s) floor_s = took;
    }
    std::printf("%d %.5f %.5f %.5f %.5f %.5f\n", nodes, per_epoch[0], per_epoch[1], per_epoch[2],
                per_epoch[3], floor_s);
  }
  return 0;
}
