// Benchmark of the threaded paths: mapping on 1 to 8 threads against the
// front end's sequential mapping, training with its distance scans split
// over threads or computed ahead in batches against training on one
// thread, at growing map sizes, and the round trip of a hand-off through
// the pool. Every threaded run is checked against the single-threaded one:
// outputs, draws made and the next number of the stream.
#include "core/strict_fp.h"
#include "threads_bench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_host.h"
#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/map/mapping.h"
#include "core/map/nearest_node.h"
#include "core/map/threaded_mapping.h"
#include "core/parallel/round_board.h"
#include "core/parallel/worker_pool.h"
#include "core/train/training_run.h"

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

// --------------------------------------------------------------- training

// A filled hexagonal map of `nodes` nodes, about twice as wide as high,
// whose weights are rows of `data`.
struct Map {
  int nodes;
  std::vector<double> weights, node_pos, node_error, hits;
};

Map hexagonal_map(int nodes, const std::vector<double>& data, int rows, int cols) {
  Map m{nodes, std::vector<double>(static_cast<std::size_t>(nodes) * cols),
        std::vector<double>(2 * static_cast<std::size_t>(nodes)), std::vector<double>(nodes),
        std::vector<double>(nodes)};
  const int width = static_cast<int>(std::ceil(std::sqrt(2.0 * nodes)));
  bench_host::reset(9);
  for (int j = 0; j < nodes; ++j) {
    const int r = j / width, c = j % width;
    m.node_pos[j] = c + 0.5 * (r & 1);
    m.node_pos[j + nodes] = 0.75 * r;
    const int from = static_cast<int>(bench_host::uniform() * rows);
    for (int k = 0; k < cols; ++k) {
      m.weights[j + static_cast<std::size_t>(k) * nodes] =
          data[from + static_cast<std::size_t>(k) * rows];
    }
  }
  return m;
}

struct TrainRun {
  Map map;
  std::vector<double> progress;
  std::uint64_t draws;
  double next_draw;  // the stream's next number after the run
  double seconds;
};

// Smoothing-phase training of the map at a fixed radius of 2 (a falling one
// from 2.9: rings of two, then one), `samples` samples, through the
// settings block the front end fills.
TrainRun train_once(const std::vector<double>& data, int rows, int cols, const Map& start,
                    int epochs, int threads, int to_split, int lookahead = 0,
                    bool counted_paths = false, bool owned = false, int per_owner = 0,
                    int capacity = 0) {
  TrainRun run{start, std::vector<double>(static_cast<std::size_t>(epochs) * 5), 0, 0.0, 0.0};
  // A leading dimension beyond the nodes: the same map in larger matrices.
  const int ld = capacity > start.nodes ? capacity : start.nodes;
  if (ld > start.nodes) {
    const std::size_t n = static_cast<std::size_t>(start.nodes);
    std::vector<double> w(static_cast<std::size_t>(ld) * cols), p(2 * static_cast<std::size_t>(ld));
    for (int k = 0; k < cols; ++k)
      std::copy(start.weights.begin() + k * n, start.weights.begin() + (k + 1) * n,
                w.begin() + static_cast<std::size_t>(k) * ld);
    for (int k = 0; k < 2; ++k)
      std::copy(start.node_pos.begin() + k * n, start.node_pos.begin() + (k + 1) * n,
                p.begin() + static_cast<std::size_t>(k) * ld);
    run.map.weights = w;
    run.map.node_pos = p;
    run.map.node_error.resize(static_cast<std::size_t>(ld));
    run.map.hits.resize(static_cast<std::size_t>(ld));
  }
  int n_nodes = start.nodes;
  const double rate_decay = 0.9, grow_threshold = 1e300;
  quillane::train::TrainingSettings s = quillane::train::training_settings(
      data.data(), run.map.weights.data(), run.map.node_error.data(), epochs, rows, &n_nodes,
      0.5, run.map.hits.data(), &rate_decay, 0.5, cols, &grow_threshold, run.map.node_pos.data(),
      2.9, ld, run.progress.data(), epochs, quillane::grid::Topology::hexagonal,
      quillane::train::smoothing_phase, quillane::train::no_response, 1.0);
  s.kernel = quillane::map::best_kernel();
  s.report = quillane::train::EpochReport::silent;
  s.poll_interval = 256;  // as the front end polls
  s.threads = threads;
  s.min_nodes_to_split = to_split;
  s.counted_paths = counted_paths;
  s.lookahead = lookahead;
  s.min_nodes_to_look_ahead = 0;
  s.owned_slices = owned;
  if (per_owner > 0) s.min_nodes_per_owner = per_owner;
  bench_host::reset(41);
  const Clock::time_point begin = Clock::now();
  quillane::train::run_training(s);
  run.seconds = seconds_since(begin);
  run.draws = bench_host::draws();
  run.next_draw = bench_host::uniform();
  if (ld > start.nodes) {
    // Back to matrices of the map's own size, to compare with other runs.
    const std::size_t n = static_cast<std::size_t>(start.nodes);
    std::vector<double> w(n * cols);
    for (int k = 0; k < cols; ++k)
      std::copy(run.map.weights.begin() + static_cast<std::size_t>(k) * ld,
                run.map.weights.begin() + static_cast<std::size_t>(k) * ld + n, w.begin() + k * n);
    run.map.weights = w;
    run.map.node_error.resize(n);
    run.map.hits.resize(n);
  }
  return run;
}

bool same_training(const TrainRun& a, const TrainRun& b) {
  return a.draws == b.draws && std::memcmp(&a.next_draw, &b.next_draw, sizeof(double)) == 0 && same_bits(a.map.weights, b.map.weights) &&
         same_bits(a.map.node_error, b.map.node_error) && same_bits(a.map.hits, b.map.hits) &&
         same_bits(a.progress, b.progress);
}

// Time per sample on one thread and with the search split over 2, 4 and 8
// threads from any size on, at map sizes from 1,000 to 16,000 nodes; from
// these, the nodes handed to the other threads from which every split
// measured pays, which is where the trainer splits by default.
void training_table(bool quick) {
  const int rows = 2000, cols = 20;
  const std::vector<double> data = uniform_values(static_cast<std::size_t>(rows) * cols, 51);
  std::printf("\nTraining with split searches, %d columns, smoothing at radius 2 then 1, time "
              "per sample (%s kernel)\n", cols,
              quillane::map::kernel_name(quillane::map::best_kernel()));
  std::printf("%7s | %10s | %21s %21s %21s | %s\n", "nodes", "1 thread", "2 threads",
              "4 threads", "8 threads", "same bits");
  struct Measure {
    int nodes, threads;
    double speed_up;
  };
  std::vector<Measure> measures;
  const int sizes[] = {1000, 2000, 3000, 4000, 6000, 8000, 16000};
  for (int nodes : sizes) {
    if (quick && nodes > 4000) break;
    const Map start = hexagonal_map(nodes, data, rows, cols);
    // About a second of single-threaded work per size, at least two epochs.
    const int epochs = std::max(2, std::min(40, 4000000 / (nodes * cols * 3) / (quick ? 4 : 1)));
    const long samples = static_cast<long>(epochs) * rows;
    const int repeats = quick ? 1 : 3;
    std::vector<double> single_times;
    TrainRun single;
    for (int r = 0; r < repeats; ++r) {
      single = train_once(data, rows, cols, start, epochs, 1, 1);
      single_times.push_back(single.seconds / samples);
    }
    const double one = median(single_times);
    std::printf("%7d | %7.2f us |", nodes, one * 1e6);
    bool same = true;
    for (int threads : {2, 4, 8}) {
      std::vector<double> times;
      for (int r = 0; r < repeats; ++r) {
        const TrainRun split = train_once(data, rows, cols, start, epochs, threads, 1);
        same = same && same_training(split, single);
        times.push_back(split.seconds / samples);
      }
      const double t = median(times);
      measures.push_back(Measure{nodes, threads, one / t});
      std::printf(" %7.2f us (%5.2fx)  ", t * 1e6, one / t);
    }
    std::printf("| %s\n", same ? "yes" : "NO");
    std::fflush(stdout);
  }
  // The least nodes handed to the other threads, nodes x (threads - 1) /
  // threads, from which every split measured gains 5 % or more.
  int pays_from = -1;
  for (int handed : {500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 4000, 6000}) {
    bool pays = true;
    bool any = false;
    for (const Measure& m : measures) {
      if (static_cast<double>(m.nodes) * (m.threads - 1) / m.threads < handed) continue;
      any = true;
      pays = pays && m.speed_up >= 1.05;
    }
    if (any && pays) {
      pays_from = handed;
      break;
    }
  }
  if (pays_from > 0) {
    std::printf("(every split measured gains 5 %% or more where it hands %d nodes or more to the "
                "other threads; the trainer splits from %d)\n", pays_from,
                quillane::train::default_min_nodes_to_split);
  } else {
    std::printf("(no split measured gains 5 %% or more throughout; the trainer splits from %d "
                "nodes handed to the other threads)\n",
                quillane::train::default_min_nodes_to_split);
  }
}

// The machine's load average over the last minute, as /proc/loadavg gives
// it; -1 where there is none.
double load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  double load = -1.0;
  if (f != nullptr) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
    std::fclose(f);
  }
  return load;
}

// Training with the searches of the next samples computed ahead in
// batches, against the trainer sample by sample on one thread (counted
// neighbourhoods, as the front end trains): time per sample on 1, 2, 4 and
// 8 threads at a few batch sizes, on maps of 200, 1,000 and 4,000 nodes x
// 16 columns; and the floor of the one-row search, the time of the
// nearest-node searches alone.
void lookahead_table(bool quick, double& plain_200, double& plain_1000) {
  const int rows = 4000, cols = 16;
  const std::vector<double> data = uniform_values(static_cast<std::size_t>(rows) * cols, 61);
  std::printf("\nTraining with searches computed ahead, %d columns, smoothing at radius 2 then 1, "
              "time per sample (%s kernel), load average %.1f\n", cols,
              quillane::map::kernel_name(quillane::map::best_kernel()), load_average());
  std::printf("%6s %5s | %10s %10s | %19s %19s %19s %19s | %s\n", "nodes", "ahead", "plain",
              "1-row floor", "1 thread", "2 threads", "4 threads", "8 threads", "same bits");
  for (int nodes : {200, 1000, 4000}) {
    if (quick && nodes > 1000) break;
    const Map start = hexagonal_map(nodes, data, rows, cols);
    const int epochs = std::max(2, 2000000 / (nodes * cols) / (quick ? 4 : 1));
    const long samples = static_cast<long>(epochs) * rows;
    const int repeats = quick ? 1 : 3;
    std::vector<double> plain_times;
    TrainRun plain;
    for (int r = 0; r < repeats; ++r) {
      plain = train_once(data, rows, cols, start, epochs, 1, 1 << 30, 0, true);
      plain_times.push_back(plain.seconds / samples);
    }
    const double one = median(plain_times);
    if (nodes == 200) plain_200 = one;
    if (nodes == 1000) plain_1000 = one;
    // The one-row floor: the same number of searches of the start map.
    const quillane::map::DistanceKernel kernel = quillane::map::best_kernel();
    bench_host::reset(43);
    const Clock::time_point floor_start = Clock::now();
    long checksum = 0;
    for (long k = 0; k < samples; ++k) {
      const int row = static_cast<int>(bench_host::uniform() * rows);
      checksum += quillane::map::find_nearest_node({data.data(), rows}, row,
                                                   {start.weights.data(), nodes}, nodes, cols,
                                                   1.0, kernel)
                      .node;
    }
    const double floor = seconds_since(floor_start) / samples;
    if (checksum < 0) std::printf("?");
    for (int ahead : {4, 16, 32}) {
      std::printf("%6d %5d | %7.3f us %7.3f us |", nodes, ahead, one * 1e6, floor * 1e6);
      bool same = true;
      for (int threads : {1, 2, 4, 8}) {
        std::vector<double> times;
        for (int r = 0; r < repeats; ++r) {
          const TrainRun batched =
              train_once(data, rows, cols, start, epochs, threads, 1 << 30, ahead, true);
          same = same && same_training(batched, plain);
          times.push_back(batched.seconds / samples);
        }
        const double t = median(times);
        std::printf(" %7.3f us (%5.2fx)", t * 1e6, one / t);
      }
      std::printf(" | %s\n", same ? "yes" : "NO");
      std::fflush(stdout);
    }
  }
  std::printf("(the trainer starts batches from %d live nodes; the front end asks for 16 rows "
              "on two or more threads; load average now %.1f)\n",
              quillane::train::default_min_nodes_to_look_ahead, load_average());
}

// Training on threads that own slices of the nodes against the trainer on
// one thread (counted neighbourhoods, as the front end trains), time per
// sample on 2, 4 and 8 threads at 500 to 8,000 nodes x 20 columns, pinned
// where the system lets the process choose its cores; beside them the
// split search and the batches computed ahead on 8 threads, and the goals.
void owned_table(bool quick) {
  const int rows = 4000, cols = 20;
  const std::vector<double> data = uniform_values(static_cast<std::size_t>(rows) * cols, 71);
  std::printf("\nTraining on threads that own slices of the nodes, %d columns, smoothing at "
              "radius 2 then 1, time per sample (%s kernel), load average %.1f\n", cols,
              quillane::map::kernel_name(quillane::map::best_kernel()), load_average());
  std::printf("%6s | %9s | %18s %18s %18s | %18s %18s | %s\n", "nodes", "1 thread",
              "owned, 2 threads", "owned, 4 threads", "owned, 8 threads", "split, 8 threads",
              "ahead 16, 8 thr.", "same bits");
  struct Goal {
    int nodes;
    double factor;
  };
  const Goal goals[] = {{1000, 2.5}, {2000, 3.0}, {4000, 4.5}};
  for (int nodes : {500, 1000, 2000, 4000, 8000}) {
    if (quick && nodes > 4000) break;
    const Map start = hexagonal_map(nodes, data, rows, cols);
    const int epochs = std::max(2, 3000000 / (nodes * cols) / (quick ? 4 : 1));
    const long samples = static_cast<long>(epochs) * rows;
    const int repeats = quick ? 1 : 3;
    std::vector<double> plain_times;
    TrainRun plain;
    for (int r = 0; r < repeats; ++r) {
      plain = train_once(data, rows, cols, start, epochs, 1, 1 << 30, 0, true);
      plain_times.push_back(plain.seconds / samples);
    }
    const double one = median(plain_times);
    std::printf("%6d | %6.3f us |", nodes, one * 1e6);
    bool same = true;
    double eight = 0.0;
    auto timed = [&](int threads, int to_split, int ahead, bool owned) {
      std::vector<double> times;
      for (int r = 0; r < repeats; ++r) {
        const TrainRun run =
            train_once(data, rows, cols, start, epochs, threads, to_split, ahead, true, owned, 1);
        same = same && same_training(run, plain);
        times.push_back(run.seconds / samples);
      }
      return median(times);
    };
    for (int threads : {2, 4, 8}) {
      const double t = timed(threads, 1 << 30, 0, true);
      if (threads == 8) eight = one / t;
      std::printf(" %7.3f us (%5.2fx)", t * 1e6, one / t);
    }
    std::printf(" |");
    const double split = timed(8, 1, 0, false);
    std::printf(" %7.3f us (%5.2fx)", split * 1e6, one / split);
    const double ahead = timed(8, 1 << 30, 16, false);
    std::printf(" %7.3f us (%5.2fx)", ahead * 1e6, one / ahead);
    std::printf(" | %s", same ? "yes" : "NO");
    for (const Goal& g : goals) {
      if (g.nodes == nodes) {
        std::printf("  goal on 8 threads: %.1fx, %s", g.factor, eight >= g.factor ? "met" : "not met");
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("(owned slices at 1 node per thread and up; load average now %.1f)\n",
              load_average());
}

// A part that does nothing but mark its slot.
void mark_part(void* context, int part, int /*parts*/) {
  static_cast<volatile int*>(context)[part * 16] = part;
}

// The floor of every exact design that hands each sample to other threads:
// the round trip of a hand-off through the pool (the calling thread
// publishes a job of empty parts and waits until every worker has run its
// part), as the median and the 90th percentile of many, on 2, 4 and 8
// threads; beside it, the budget per sample that the training goals leave
// at 200 and 1,000 nodes (one thread's plain sample over the goal's
// factor), from the table above.
void handoff_table(bool quick, double plain_200, double plain_1000) {
  std::printf("\nHand-off round trip through the pool (empty parts), load average %.1f\n",
              load_average());
  std::printf("%8s | %10s %10s\n", "threads", "median", "90th pct");
  const int trips = quick ? 20000 : 100000;
  int slots[8 * 16] = {};
  for (int threads : {2, 4, 8}) {
    quillane::parallel::WorkerPool* pool = quillane::parallel::start_pool(threads);
    const int parts = quillane::parallel::pool_threads(pool);
    std::vector<double> times(static_cast<std::size_t>(trips));
    for (int t = 0; t < 1000; ++t) quillane::parallel::run_parts(pool, &mark_part, slots, parts);
    for (int t = 0; t < trips; ++t) {
      const Clock::time_point start = Clock::now();
      quillane::parallel::run_parts(pool, &mark_part, slots, parts);
      times[static_cast<std::size_t>(t)] = seconds_since(start);
    }
    quillane::parallel::stop_pool(pool);
    std::sort(times.begin(), times.end());
    std::printf("%8d | %7.3f us %7.3f us\n", parts, median(times) * 1e6,
                times[static_cast<std::size_t>(trips) * 9 / 10] * 1e6);
  }
  if (plain_200 > 0.0 && plain_1000 > 0.0) {
    std::printf("(a sample on 8 threads at 4x one thread at 1,000 nodes has %.3f us, one hand-off "
                "and the calling thread's share of the sample included; at 2x at 200 nodes, "
                "%.3f us)\n", plain_1000 / 4.0 * 1e6, plain_200 / 2.0 * 1e6);
  }
}

// The same map trained in node matrices whose leading dimension is a
// multiple of 512 doubles, whose columns then fall on the same cache sets,
// and in the padded ones the front end allocates instead, on one thread.
void padding_table(bool quick) {
  const int rows = 4000, cols = 20;
  const std::vector<double> data = uniform_values(static_cast<std::size_t>(rows) * cols, 81);
  std::printf("\nLeading dimension of the node matrices, one thread, %d columns, time per sample, "
              "load average %.1f\n", cols, load_average());
  std::printf("%6s | %22s %22s | %8s | %s\n", "nodes", "ld multiple of 512", "padded ld",
              "speed-up", "same bits");
  for (int nodes : {1000, 2000, 4000}) {
    const Map start = hexagonal_map(nodes, data, rows, cols);
    const int epochs = std::max(2, 3000000 / (nodes * cols) / (quick ? 4 : 1));
    const long samples = static_cast<long>(epochs) * rows;
    const int aliased = (nodes + 511) / 512 * 512;
    const int padded = quillane::train::padded_node_slots(aliased);
    const int repeats = quick ? 1 : 3;
    std::vector<double> a, b;
    TrainRun ra, rb;
    for (int r = 0; r < repeats; ++r) {
      ra = train_once(data, rows, cols, start, epochs, 1, 1 << 30, 0, true, false, 0, aliased);
      a.push_back(ra.seconds / samples);
      rb = train_once(data, rows, cols, start, epochs, 1, 1 << 30, 0, true, false, 0, padded);
      b.push_back(rb.seconds / samples);
    }
    const double ta = median(a), tb = median(b);
    std::printf("%6d | %5d: %10.3f us    %5d: %10.3f us    | %7.2fx | %s\n", nodes, aliased,
                ta * 1e6, padded, tb * 1e6, ta / tb, same_training(ra, rb) ? "yes" : "NO");
    std::fflush(stdout);
  }
}

// The meeting of every sample on owned slices, measured three ways on 2,
// 4 and 8 threads, each as the time per round over many rounds of empty
// work: the flat all-to-all of the round board (every thread posts its
// line, every thread reads all lines), a dissemination barrier (log2 of the
// threads steps, each thread signalling one other per step), and the pool's
// hand-off round trip (the calling thread publishes, every worker answers).
struct alignas(64) Flag {
  std::atomic<std::int64_t> value{0};
};

struct MeetingRun {
  quillane::parallel::RoundBoard* board;
  Flag* flags;  // threads x steps for the dissemination barrier
  int steps;
  int rounds;
  std::atomic<long> sink{0};
};

void board_rounds(void* context, int part, int parts) {
  MeetingRun& m = *static_cast<MeetingRun*>(context);
  long seen = 0;
  for (std::int64_t r = 1; r <= m.rounds; ++r) {
    *static_cast<int*>(quillane::parallel::record_to_post(m.board, part, r)) = part;
    quillane::parallel::post_record(m.board, part, r);
    for (int q = 0; q < parts; ++q) {
      seen += *static_cast<const int*>(quillane::parallel::await_record(m.board, q, r));
    }
  }
  m.sink += seen;
}

void dissemination_rounds(void* context, int part, int parts) {
  MeetingRun& m = *static_cast<MeetingRun*>(context);
  for (std::int64_t r = 1; r <= m.rounds; ++r) {
    for (int k = 0, d = 1; d < parts; ++k, d *= 2) {
      m.flags[((part + d) % parts) * m.steps + k].value.store(r, std::memory_order_release);
      std::atomic<std::int64_t>& mine = m.flags[part * m.steps + k].value;
      while (mine.load(std::memory_order_acquire) < r) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
      }
    }
  }
}

void meeting_table(bool quick) {
  std::printf("\nMeeting of every sample, time per round of empty work, load average %.1f\n",
              load_average());
  std::printf("%8s | %16s %16s %16s\n", "threads", "round board", "dissemination", "pool hand-off");
  const int rounds = quick ? 20000 : 200000;
  int slots[8 * 16] = {};
  for (int threads : {2, 4, 8}) {
    bench_host::reset(1);
    quillane::parallel::WorkerPool* pool = quillane::parallel::start_pool(threads);
    const int parts = quillane::parallel::pool_threads(pool);
    MeetingRun m;
    m.board = quillane::parallel::make_round_board(parts, sizeof(int));
    m.steps = 4;
    m.flags = new Flag[static_cast<std::size_t>(parts) * m.steps];
    m.rounds = rounds;
    Clock::time_point start = Clock::now();
    quillane::parallel::run_parts(pool, &board_rounds, &m, parts);
    const double board = seconds_since(start) / rounds;
    start = Clock::now();
    quillane::parallel::run_parts(pool, &dissemination_rounds, &m, parts);
    const double dissemination = seconds_since(start) / rounds;
    start = Clock::now();
    for (int t = 0; t < rounds; ++t) quillane::parallel::run_parts(pool, &mark_part, slots, parts);
    const double handoff = seconds_since(start) / rounds;
    quillane::parallel::stop_pool(pool);
    delete[] m.flags;
    std::printf("%8d | %13.3f us %13.3f us %13.3f us\n", parts, board * 1e6, dissemination * 1e6,
                handoff * 1e6);
  }
  std::printf("(the owned slices meet on the round board at every sample; load average now "
              "%.1f)\n", load_average());
}

}  // namespace

void run(bool quick, const char* only) {
  const bool all = only == nullptr || only[0] == '\0';
  if (all || std::strcmp(only, "threads") == 0 || std::strcmp(only, "threaded_map") == 0) {
    mapping_table(quick);
  }
  if (all || std::strcmp(only, "threads") == 0 || std::strcmp(only, "threaded_training") == 0) {
    training_table(quick);
  }
  if (all || std::strcmp(only, "threads") == 0 || std::strcmp(only, "threaded_owned") == 0) {
    owned_table(quick);
  }
  if (all || std::strcmp(only, "threads") == 0 || std::strcmp(only, "threaded_owned") == 0 ||
      std::strcmp(only, "threaded_meeting") == 0) {
    meeting_table(quick);
  }
  if (all || std::strcmp(only, "threads") == 0 || std::strcmp(only, "threaded_padding") == 0) {
    padding_table(quick);
  }
  if (all || std::strcmp(only, "threads") == 0 || std::strcmp(only, "threaded_lookahead") == 0) {
    double plain_200 = 0.0, plain_1000 = 0.0;
    lookahead_table(quick, plain_200, plain_1000);
    handoff_table(quick, plain_200, plain_1000);
  }
}

}  // namespace threads_bench
