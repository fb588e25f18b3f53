// Native benchmark: the library against the straightforward implementation
// and against the floor (the bare distance loop), measured side by side in
// one process, and the distance kernels against each other and against the
// previous version's kernel. "This version" is the library with the kernel
// the front end chooses (the fastest on this CPU, unless QUILLANE_KERNEL
// says otherwise). Every figure is the median of several runs; every pair of
// runs is also checked to give the same bits.
//
//   benchmark [--quick] [kernels | training | smoothing | paths | growing | map | threads |
//              threaded_map | threaded_training | threaded_lookahead]
#include "core/strict_fp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_host.h"
#include "column_pass_kernel.h"
#include "core/contract/c_entry_points.h"
#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"
#include "core/train/training_run.h"
#include "kernel_entry_points.h"
#include "oracle/oracle.h"
#include "oracle_entry_points.h"
#include "threads_bench.h"

namespace {

using Clock = std::chrono::steady_clock;
using kernel_entry_points::TrainFn;
using quillane::map::DistanceKernel;
using quillane::map::kernel_name;

// Set by main before any table runs. It cuts every repeat count to one and shrinks the samples,
// epochs or rows inside the tables, so the figures are rougher.
bool quick = false;

// The kernel of "this version".
DistanceKernel chosen_kernel() { return quillane::map::best_kernel(); }
// Looks up the entry points bound to the chosen kernel, so the smoothing, growing and map tables
// follow a change of kernel without edits.
kernel_entry_points::EntryPoints library() {
  return kernel_entry_points::for_kernel(chosen_kernel());
}

// The clock is steady, so a change of the system time during a run cannot bend an interval.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its argument by value because sorting must not disturb the caller's runs. An even count
// averages the middle pair, so {4, 1, 3, 2} gives 2.5. The vector must not be empty: with n = 0
// the index n / 2 - 1 wraps.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The value of row r, column c is values[r + c * rows], so a row is not contiguous: code that
// takes a pointer to a row also needs rows as the stride between its columns.
struct Data {
  int rows = 0, cols = 0;
  std::vector<double> values;  // rows x cols, column-major
};

// Fills the matrix column by column from a freshly seeded stream, so the same sizes and seed give
// the same data. It resets the host, which wipes the draw and memory counts; read those before
// calling it.
Data uniform_data(int rows, int cols, std::uint64_t seed) {
  bench_host::reset(seed);
  Data d;
  d.rows = rows;
  d.cols = cols;
  d.values.resize(static_cast<std::size_t>(rows) * cols);
  for (double& v : d.values) v = bench_host::uniform();
  return d;
}

// A map as the trainers take it: max_nodes rows of weights and positions.
struct Map {
  // Weights are column-major with max_nodes as the stride, so column c of node j sits at j + c *
  // max_nodes. node_pos holds the x values first and then the y values, at j and j + max_nodes.
  // Slots from nodes up to max_nodes are spare room for growth.
  int nodes = 0, max_nodes = 0, cols = 0;
  std::vector<double> weights, node_pos, node_error, hits;
};

// A filled hexagonal xdim x ydim grid whose weights are random data rows.
Map hexagonal_map(int xdim, int ydim, int max_nodes, const Data& d, std::uint64_t seed) {
  Map m;
  m.nodes = xdim * ydim;
  // Passing 0 for max_nodes leaves no spare slots: the larger of the two is taken, so the arrays
  // hold at least the whole grid.
  m.max_nodes = std::max(max_nodes, m.nodes);
  m.cols = d.cols;
  // A NaN in the spare slots spreads through arithmetic that reads them, where a zero would pass
  // as a plausible weight.
  m.weights.assign(static_cast<std::size_t>(m.max_nodes) * d.cols, NAN);
  m.node_pos.assign(2 * static_cast<std::size_t>(m.max_nodes), NAN);
  m.node_error.assign(m.max_nodes, 0.0);
  m.hits.assign(m.max_nodes, 0.0);
  bench_host::reset(seed);
  for (int j = 0; j < m.nodes; ++j) {
    const int row = j / xdim, col = j % xdim;
    // Odd rows shift half a step to the right and rows lie 0.75 apart. With xdim 40, node 41 is
    // row 1, column 1 and lands at (1.5, 0.75).
    m.node_pos[j] = col + 0.5 * (row & 1);
    m.node_pos[j + m.max_nodes] = 0.75 * row;
    // uniform stays below 1, so the index stays below d.rows. Rows are drawn with replacement, so
    // two nodes can start with identical weights and tie in a search.
    const int from = static_cast<int>(bench_host::uniform() * d.rows);
    for (int c = 0; c < d.cols; ++c) {
      m.weights[j + static_cast<std::size_t>(c) * m.max_nodes] =
          d.values[from + static_cast<std::size_t>(c) * d.rows];
    }
  }
  return m;
}

// Filled by position in the tables' brace lists: {10, 2, 4.0, 0.5, 0.9, 0.5, 1.0} means 10 epochs,
// phase 2, radius 4 and so on. Swapping two fields of the same type would still compile and
// silently change the runs.
struct TrainParams {
  int epochs, phase;
  double radius, learn_rate, rate_decay, distrib_factor, grow_threshold;
};

// What one run leaves behind, copied out of the host before the next reset clears its counters.
// same_training compares the results and the draw count, but not the time or the peak memory,
// which may differ between implementations.
struct TrainOutcome {
  Map map;
  std::vector<double> progress;
  std::uint64_t draws;
  double seconds;
  std::size_t peak_bytes;
};

TrainOutcome train(TrainFn fn, const Data& d, const Map& start, const TrainParams& p,
                   std::uint64_t seed) {
  // Each run works on its own copies of the data and the start map, so every trainer and every
  // repeat begins from the same input. Two calls with the same seed see the same stream, which is
  // what makes their bits comparable.
  TrainOutcome out;
  out.map = start;
  // Five figures per epoch, stored column-major with one row per epoch; growing_table reads column
  // 3, counted from 0, as the node count.
  out.progress.assign(static_cast<std::size_t>(p.epochs) * 5, 0.0);
  std::vector<double> data = d.values;
  // The entry point takes its arguments by address, so the scalars need local variables. n_nodes
  // also carries a result: it is read back into out.map.nodes after the run, since a growing run
  // can end with more nodes than it began with.
  int epochs = p.epochs, n_rows = d.rows, n_nodes = start.nodes, n_cols = d.cols;
  int max_nodes = start.max_nodes, progress_rows = p.epochs, topology = 1, phase = p.phase;
  double learn_rate = p.learn_rate, rate_decay = p.rate_decay;
  double distrib_factor = p.distrib_factor, grow_threshold = p.grow_threshold;
  double radius = p.radius;
  int unused = 0;
  // Resetting just before the clock starts keeps the freeing of the previous run's transient
  // blocks out of the timed span and starts the peak from zero. The copies above come from
  // std::vector and not from the host, so they are not in peak_bytes.
  bench_host::reset(seed);
  const Clock::time_point start_time = Clock::now();
  fn(data.data(), out.map.weights.data(), out.map.node_error.data(), &epochs, &n_rows, &n_nodes,
     &learn_rate, out.map.hits.data(), &rate_decay, &distrib_factor, &n_cols, &grow_threshold,
     out.map.node_pos.data(), &radius, &max_nodes, &unused, out.progress.data(), &progress_rows,
     &topology, &phase);
  out.seconds = seconds_since(start_time);
  out.draws = bench_host::draws();
  out.peak_bytes = bench_host::peak_bytes();
  out.map.nodes = n_nodes;
  return out;
}

// memcmp is stricter than == in one way and looser in another: it tells 0.0 from -0.0, and it
// accepts matching NaN patterns, which the NaN-filled spare node slots rely on.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The draw count is compared as well as the arrays: an extra draw at the end of a run could leave
// every array the same and yet shift the stream for whatever draws next.
bool same_training(const TrainOutcome& a, const TrainOutcome& b) {
  return a.map.nodes == b.map.nodes && a.draws == b.draws && same_bits(a.progress, b.progress) &&
         same_bits(a.map.weights, b.map.weights) && same_bits(a.map.node_pos, b.map.node_pos) &&
         same_bits(a.map.node_error, b.map.node_error) && same_bits(a.map.hits, b.map.hits);
}

// The floor: the squared distances of one row to every node and nothing
// else, through the chosen kernel in the search's blocks. The kernel writes
// them to memory through a call the compiler cannot see into, so returning
// one of them keeps all of them.
double row_distances(const double* row_values, int rows, const double* weights, int ld,
                     int nodes, int cols, std::vector<double>& distances) {
  // row_values already points at the wanted row, so the row index is 0 and rows serves as the
  // stride. nodes must be at least 1 for the return below.
  quillane::map::node_distances(chosen_kernel(), {row_values, rows}, 0, {weights, ld}, nodes,
                                cols, 1.0, distances.data());
  return distances[nodes - 1];
}

// A write to a volatile must really happen, so the sums stored here keep the compiler from
// dropping the loops that produced them.
volatile double floor_sink = 0.0;

// The floor for `samples` samples, each a drawn row against every node.
double floor_seconds(const Data& d, const Map& m, long samples, std::uint64_t seed) {
  bench_host::reset(seed);
  double total = 0.0;
  // Allocated before the clock starts, so the loop times only the row draws and the distances.
  std::vector<double> distances(m.nodes);
  const Clock::time_point start = Clock::now();
  for (long s = 0; s < samples; ++s) {
    const int row = static_cast<int>(bench_host::uniform() * (d.rows - 1));
    total += row_distances(d.values.data() + row, d.rows, m.weights.data(), m.max_nodes, m.nodes,
                           d.cols, distances);
  }
  const double elapsed = seconds_since(start);
  floor_sink = total;
  return elapsed;
}

// With --quick every median is that of a single run. The full counts used in the tables are 3 and
// 5, both odd, so a median is a time really measured and not an average of two.
int repeats(int full) { return quick ? 1 : full; }

// --------------------------------------------------------------- kernels

bool same_prefix(const std::vector<double>& a, const std::vector<double>& b, int n) {
  // Looks at the first n values only; both vectors must hold at least that many.
  return std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n) * sizeof(double)) == 0;
}

// Seconds per sample of distances(row, out) over `samples` rows taken in
// turn, the median of several runs.
template <class Distances>
double distance_seconds(const Data& d, int nodes, long samples, Distances distances) {
  std::vector<double> out(nodes);
  std::vector<double> runs;
  for (int r = 0; r < repeats(5); ++r) {
    double total = 0.0;
    const Clock::time_point start = Clock::now();
    for (long s = 0; s < samples; ++s) {
      // Rows go round in turn: with 1000 rows, sample 1000 is row 0 again.
      distances(static_cast<int>(s % d.rows), out.data());
      // Picks a different node from one sample to the next and feeds the sum to floor_sink, so the
      // distances count as used.
      total += out[s % nodes];
    }
    runs.push_back(seconds_since(start) / samples);
    floor_sink = total;
  }
  return median(runs);
}

// The kernels alone (one row's distances to every node) and the whole
// search with its tie-band scan, against the previous version's kernel and
// search and the straightforward node-by-node search. Same bits: every
// distance equal to the previous kernel's, and every search's winner,
// reference distance and draws equal to the straightforward one's.
void kernel_table() {
  const int rows = 1000, cols = 16;
  // The searched rows come from seed 41 and the map's weights from a separate set with seed 42, so
  // the nodes are not copies of the rows being searched.
  const Data d = uniform_data(rows, cols, 41);
  const Map m = hexagonal_map(40, 25, 0, uniform_data(1000, cols, 42), 43);
  const int nodes = m.nodes;
  const long samples = quick ? 20000 : 200000;
  const double* w = m.weights.data();
  std::printf("\nDistance kernels, %d nodes x %d columns, time per sample (one row against every "
              "node)\n", nodes, cols);
  std::printf("%-22s | %10s %11s | %10s %11s | %s\n", "kernel", "distances", "vs previous",
              "search", "vs previous", "same bits");

  // The previous kernel takes a pointer to the row instead of a row index; this adapter gives it
  // the (row, out) shape that distance_seconds calls.
  auto previous_distances = [&](int row, double* out) {
    column_pass::node_distances(d.values.data() + row, rows, w, m.max_nodes, nodes, cols, out);
  };
  // Warms the CPU up for a quarter of a second.
  for (const Clock::time_point start = Clock::now(); seconds_since(start) < 0.25;) {
    // The returned time is dropped. Batches of 1000 samples are short enough for the loop to check
    // the elapsed time often.
    distance_seconds(d, nodes, 1000, previous_distances);
  }
  const double previous = distance_seconds(d, nodes, samples, previous_distances);
  std::vector<oracle::NearestNode> expected(rows);
  std::vector<std::uint64_t> expected_draws(rows);
  std::vector<double> straight_runs;
  for (int r = 0; r < repeats(3); ++r) {
    // Every repeat reseeds with 51, so each one rewrites expected and expected_draws with the same
    // values.
    bench_host::reset(51);
    const Clock::time_point start = Clock::now();
    for (int row = 0; row < rows; ++row) {
      expected[row] = oracle::find_nearest_node({d.values.data(), rows}, row, {w, m.max_nodes},
                                                nodes, cols, 1.0);
      // This is the running count since the reset, not the row's own draws, so a later search is
      // compared on the length of the whole stream up to its row.
      expected_draws[row] = bench_host::draws();
    }
    straight_runs.push_back(seconds_since(start) / rows);
  }
  const double straight = median(straight_runs);
  // Runs a search of every row `turns` times and returns the seconds per
  // search; checks the first turn against the straightforward search.
  auto time_searches = [&](auto search, bool& same) {
    std::vector<double> runs;
    // 200000 samples over 1000 rows make 200 turns, or 20 with --quick.
    const long turns = samples / rows;
    for (int r = 0; r < repeats(5); ++r) {
      // The seed must be the one the straightforward search used; with another stream, draws that
      // settle ties could pick other winners and the check would fail.
      bench_host::reset(51);
      const Clock::time_point start = Clock::now();
      for (long t = 0; t < turns; ++t) {
        for (int row = 0; row < rows; ++row) {
          const auto found = search(row);
          // Only the first turn starts from the freshly reset stream, so only its draw counts can
          // match the expected ones. The comparison runs inside the timed loop, but in a full run
          // it touches just one turn in 200.
          if (t == 0) {
            same = same && found.node == expected[row].node &&
                   std::memcmp(&found.reference, &expected[row].reference, sizeof(double)) == 0 &&
                   bench_host::draws() == expected_draws[row];
          }
        }
      }
      runs.push_back(seconds_since(start) / (turns * rows));
    }
    return median(runs);
  };
  bool previous_same = true;
  const double previous_search = time_searches(
      [&](int row) {
        return column_pass::find_nearest_node(d.values.data() + row, rows, w, m.max_nodes, nodes,
                                              cols);
      },
      previous_same);
  // Both ratio columns divide the previous version's time by the row's own, so above 1 means
  // faster than the previous version and below 1 slower. The straightforward search has no
  // separate distance figure, so those cells stay blank.
  std::printf("%-22s | %10s %11s | %7.2f us %10.2fx | %s\n", "straightforward", "", "",
              straight * 1e6, previous_search / straight, "");
  std::printf("%-22s | %7.2f us %10.2fx | %7.2f us %10.2fx | %s\n", "previous (column pass)",
              previous * 1e6, 1.0, previous_search * 1e6, 1.0, previous_same ? "yes" : "NO");

  for (DistanceKernel kernel : quillane::map::available_kernels()) {
    const double alone = distance_seconds(d, nodes, samples, [&](int row, double* out) {
      quillane::map::node_distances(kernel, {d.values.data(), rows}, row, {w, m.max_nodes},
                                    nodes, cols, 1.0, out);
    });
    // One flag gathers both checks: first the distances of every row, outside any timing, then the
    // winner, reference and draws inside time_searches, which takes the flag by reference and can
    // only turn it from true to false.
    bool same = true;
    std::vector<double> a(nodes), b(nodes);
    for (int row = 0; row < rows; ++row) {
      column_pass::node_distances(d.values.data() + row, rows, w, m.max_nodes, nodes, cols,
                                  a.data());
      quillane::map::node_distances(kernel, {d.values.data(), rows}, row, {w, m.max_nodes},
                                    nodes, cols, 1.0, b.data());
      same = same && same_prefix(a, b, nodes);
    }
    const double search = time_searches(
        [&](int row) {
          return quillane::map::find_nearest_node({d.values.data(), rows}, row, {w, m.max_nodes},
                                                  nodes, cols, 1.0, kernel);
        },
        same);
    std::printf("%-22s | %7.2f us %10.2fx | %7.2f us %10.2fx | %s\n", kernel_name(kernel),
                alone * 1e6, previous / alone, search * 1e6, previous_search / search,
                same ? "yes" : "NO");
    // Shows each finished row at once, even when stdout goes to a pipe or file and would be held
    // in a buffer.
    std::fflush(stdout);
  }
}

// -------------------------------------------------------------- training

// Smoothing-phase training of a full 40 x 25 map on 16 columns, through the
// entry point (portable kernel) and with each kernel, against the
// straightforward trainer and against the distance scans alone: the fastest
// kernel's and the previous version's.
void training_table() {
  const int rows = 1000, cols = 16;
  const Data d = uniform_data(rows, cols, 61);
  const Map start = hexagonal_map(40, 25, 0, d, 62);
  const quillane::map::KernelList kernels = quillane::map::available_kernels();
  // Takes the last entry as the fastest, so this table depends on available_kernels listing at
  // least one kernel and putting the fastest at the end.
  const DistanceKernel fastest = kernels.kernels[kernels.count - 1];
  std::printf("\nSmoothing-phase training, %d nodes x %d columns, 10 epochs of %d rows, time per "
              "sample\n", start.nodes, cols, rows);
  std::printf("%6s | %15s", "radius", "straightforward");
  for (DistanceKernel kernel : kernels) std::printf(" %10s", kernel_name(kernel));
  std::printf(" | %12s %14s | %11s %13s | %s\n", "scan alone", "previous scan", "over scan",
              "over previous", "same bits");
  for (double radius : {2.0, 4.0}) {
    // Ten epochs of 1000 rows give 10000 samples; --quick runs two epochs, so 2000.
    const TrainParams p{quick ? 2 : 10, 2, radius, 0.5, 0.9, 0.5, 1.0};
    const long samples = static_cast<long>(p.epochs) * rows;
    std::vector<double> slow, scan, previous;
    // One list of times per kernel, indexed like kernels.kernels, so the last list belongs to the
    // kernel called fastest above.
    std::vector<std::vector<double>> fast(kernels.count);
    bool same = true;
    for (int r = 0; r < repeats(5); ++r) {
      // The straightforward run is the reference for this repeat. Each repeat has its own seed,
      // shared by every trainer in it, so a full run checks agreement on five different streams.
      const TrainOutcome a = train(&oracle::som_train_loop, d, start, p, 400 + r);
      slow.push_back(a.seconds / samples);
      for (int k = 0; k < kernels.count; ++k) {
        const TrainOutcome b =
            train(kernel_entry_points::for_kernel(kernels.kernels[k]).train, d, start, p, 400 + r);
        same = same && same_training(a, b);
        fast[k].push_back(b.seconds / samples);
      }
      // The scans of the samples' rows, drawn as the trainer draws them.
      std::vector<double> out(start.nodes);
      // Variant 0 times the fastest kernel and variant 1 the previous one, both reseeded with the
      // trainer's seed. They scan the start map, whose weights stay fixed here, so no update work
      // enters the figure.
      for (int variant = 0; variant < 2; ++variant) {
        bench_host::reset(400 + r);
        double total = 0.0;
        const Clock::time_point begin = Clock::now();
        for (long s = 0; s < samples; ++s) {
          const int row = static_cast<int>(bench_host::uniform() * rows);
          if (variant == 0) {
            quillane::map::node_distances(fastest, {d.values.data(), rows}, row,
                                          {start.weights.data(), start.max_nodes}, start.nodes,
                                          cols, 1.0, out.data());
          } else {
            column_pass::node_distances(d.values.data() + row, rows, start.weights.data(),
                                        start.max_nodes, start.nodes, cols, out.data());
          }
          total += out[s % start.nodes];
        }
        (variant == 0 ? scan : previous).push_back(seconds_since(begin) / samples);
        floor_sink = total;
      }
    }
    // The ratios below divide this by each scan time: 1.50x would mean that training costs half as
    // much again as the bare distances.
    const double best = median(fast[kernels.count - 1]);
    std::printf("%6.0f | %12.2f us", radius, median(slow) * 1e6);
    for (int k = 0; k < kernels.count; ++k) std::printf(" %7.2f us", median(fast[k]) * 1e6);
    std::printf(" | %9.2f us %11.2f us | %10.2fx %12.2fx | %s\n", median(scan) * 1e6,
                median(previous) * 1e6, best / median(scan), best / median(previous),
                same ? "yes" : "NO");
    std::fflush(stdout);
  }
  std::printf("(scan alone: the %s kernel's distances of each sample's row, nothing else; over "
              "scan and over previous: the %s kernel's training against them)\n",
              kernel_name(fastest), kernel_name(fastest));
}

// ------------------------------------------------------------- smoothing

void smoothing_table() {
  std::printf("\nSmoothing-phase training, hexagonal map, radius 4, time per sample (%s kernel)\n",
              kernel_name(chosen_kernel()));
  std::printf("%7s %5s %9s | %14s %12s %8s | %10s %10s | %s\n", "nodes", "cols", "samples",
              "straightforward", "this version", "speed-up", "floor", "over floor", "same bits");
  // With the column counts this makes nine cases, from 100 nodes with 4 columns to 5000 nodes with
  // 64, which show how the speed-up and the gap to the floor move with map size and width.
  const int dims[][2] = {{10, 10}, {40, 25}, {100, 50}};
  const int column_counts[] = {4, 16, 64};
  for (const auto& dim : dims) {
    for (int cols : column_counts) {
      const int nodes = dim[0] * dim[1];
      const int rows = 1000;
      const Data d = uniform_data(rows, cols, 11 + cols);
      // The start weights are rows of the training data itself, and passing nodes as max_nodes
      // leaves no spare slots, as a smoothing run needs none.
      const Map start = hexagonal_map(dim[0], dim[1], nodes, d, 7);
      // Ten epochs of the data: the radius falls from 4 in steps of 0.4.
      const TrainParams p{quick ? 2 : 10, 2, 4.0, 0.5, 0.9, 0.5, 1.0};
      const long samples = static_cast<long>(p.epochs) * rows;
      std::vector<double> slow, fast, floor;
      bool same = true;
      // The 5000-node map gets 3 runs where the smaller ones get 5; with --quick all of them get
      // 1.
      const int runs = nodes >= 5000 ? repeats(3) : repeats(5);
      for (int r = 0; r < runs; ++r) {
        const TrainOutcome a = train(&oracle::som_train_loop, d, start, p, 100 + r);
        const TrainOutcome b = train(library().train, d, start, p, 100 + r);
        same = same && same_training(a, b);
        slow.push_back(a.seconds / samples);
        fast.push_back(b.seconds / samples);
        // The floor scans the start map for the same number of samples, so dividing by samples
        // puts all three times on one scale.
        floor.push_back(floor_seconds(d, start, samples, 100 + r) / samples);
      }
      // The speed-up s / f is better when larger, and over floor, f / fl, when closer to 1. Times
      // of 30 us, 6 us and 4 us would print as 5.0x and 1.50x.
      const double s = median(slow), f = median(fast), fl = median(floor);
      std::printf("%7d %5d %9ld | %12.2f us %9.2f us %7.1fx | %7.2f us %9.2fx | %s\n", nodes,
                  cols, samples, s * 1e6, f * 1e6, s / f, fl * 1e6, f / fl, same ? "yes" : "NO");
      std::fflush(stdout);
    }
  }
}

// ------------------------------------------------------- counted paths

// A smoothing run through the settings block, with neighbourhoods listed
// (one entry per shortest path) or counted (each node once, moved once per
// path).
TrainOutcome train_smoothing(const Data& d, const Map& start, const TrainParams& p,
                             bool counted_paths, std::uint64_t seed) {
  TrainOutcome out;
  out.map = start;
  out.progress.assign(static_cast<std::size_t>(p.epochs) * 5, 0.0);
  // The settings are built from the addresses of these locals and of the vectors in out, so none
  // of them may be moved or resized before run_training returns. n_nodes is read back afterwards,
  // as in train.
  int n_nodes = start.nodes;
  const double rate_decay = p.rate_decay, grow_threshold = p.grow_threshold;
  // Goes through the settings block and not the C entry point that train calls, because
  // counted_paths is a field of the settings and not among that entry point's arguments.
  quillane::train::TrainingSettings s = quillane::train::training_settings(
      d.values.data(), out.map.weights.data(), out.map.node_error.data(), p.epochs, d.rows,
      &n_nodes, p.learn_rate, out.map.hits.data(), &rate_decay, p.distrib_factor, d.cols,
      &grow_threshold, out.map.node_pos.data(), p.radius, start.max_nodes, out.progress.data(),
      p.epochs, quillane::grid::Topology::hexagonal, p.phase, quillane::train::no_response, 1.0);
  s.report = quillane::train::EpochReport::silent;
  // The one setting that differs between the two runs counted_paths_table compares; the reset
  // below gives both the same stream, so a mismatch in the bits points at the path handling.
  s.counted_paths = counted_paths;
  bench_host::reset(seed);
  const Clock::time_point start_time = Clock::now();
  quillane::train::run_training(s);
  out.seconds = seconds_since(start_time);
  out.draws = bench_host::draws();
  out.peak_bytes = bench_host::peak_bytes();
  out.map.nodes = n_nodes;
  return out;
}

// Smoothing runs of 10,000 samples at radius 4 and 7, with the radius held
// (one epoch of 10,000 rows) or falling as a smoothing phase lets it fall
// (ten epochs of 1,000 rows, the radius dropping by a tenth of its start
// each epoch), listed against counted.
void counted_paths_table() {
  std::printf("\nSmoothing-phase training, hexagonal map, 16 columns: neighbourhoods listed "
              "(an entry per shortest path) vs counted (each node once), time per sample\n");
  std::printf("%7s %6s %8s %7s | %10s %10s %8s | %10s %11s | %s\n", "nodes", "radius",
              "schedule", "samples", "listed", "counted", "speed-up", "listed", "counted",
              "same bits");
  std::printf("%7s %6s %8s %7s | %10s %10s %8s | %10s %11s |\n", "", "", "", "", "", "", "",
              "peak mem", "peak mem");
  const int dims[][2] = {{10, 10}, {40, 25}};
  const double radii[] = {4.0, 7.0};
  const int cols = 16, samples = quick ? 2000 : 10000;
  for (const auto& dim : dims) {
    for (double radius : radii) {
      for (bool falling : {false, true}) {
        const int nodes = dim[0] * dim[1];
        // Both schedules train on the same number of samples: one epoch of 10000 rows or ten of
        // 1000. With --quick the falling case is ten epochs of 200 rows, so the number of radius
        // steps stays the same.
        const int epochs = falling ? 10 : 1;
        const Data d = uniform_data(samples / epochs, cols, 41);
        const Map start = hexagonal_map(dim[0], dim[1], nodes, d, 43);
        const TrainParams p{epochs, 2, radius, 0.5, 0.9, 0.5, 1.0};
        std::vector<double> listed, counted;
        std::size_t listed_bytes = 0, counted_bytes = 0;
        bool same = true;
        for (int r = 0; r < repeats(5); ++r) {
          const TrainOutcome a = train_smoothing(d, start, p, false, 400 + r);
          const TrainOutcome b = train_smoothing(d, start, p, true, 400 + r);
          same = same && same_training(a, b);
          listed.push_back(a.seconds / samples);
          counted.push_back(b.seconds / samples);
          // Overwritten on each pass, so the table shows the peaks of the last repeat, while the
          // times are medians. The peaks are printed in units of 1000 bytes.
          listed_bytes = a.peak_bytes;
          counted_bytes = b.peak_bytes;
        }
        const double l = median(listed), c = median(counted);
        std::printf("%7d %6.0f %8s %7d | %7.2f us %7.2f us %7.2fx | %7.0f kB %8.0f kB | %s\n",
                    nodes, radius, falling ? "falling" : "held", samples, l * 1e6, c * 1e6,
                    l / c, listed_bytes / 1e3, counted_bytes / 1e3, same ? "yes" : "NO");
        std::fflush(stdout);
      }
    }
  }
}

// --------------------------------------------------------------- growing

void growing_table() {
  std::printf("\nGrowing run from 4 nodes (hexagonal, radius 2, 16 epochs, 4 columns, %s kernel)\n",
              kernel_name(chosen_kernel()));
  std::printf("%6s %7s %7s | %10s %10s %8s | %10s %10s | %12s %12s %10s | %s\n", "rows",
              "nodes", "mean", "straight s", "this s", "speed-up", "straight", "this",
              "ns/sample/node", "floor", "over floor", "same bits");
  std::printf("%6s %7s %7s | %10s %10s %8s | %10s %10s | %12s %12s %10s |\n", "", "final",
              "nodes", "total", "total", "", "peak mem", "peak mem", "this", "ns/s/node", "");
  const int row_counts[] = {1000, 3000, 8000};
  for (int rows : row_counts) {
    const Data d = uniform_data(rows, 4, 5);
    Map start;
    start.nodes = 4;
    // Room for growth: 1000 rows give 4064 slots and 8000 rows give 32064. The weights and
    // positions below use this count as their stride, not the four nodes in use.
    start.max_nodes = 4 * rows + 64;
    start.cols = d.cols;
    start.weights.assign(static_cast<std::size_t>(start.max_nodes) * d.cols, NAN);
    start.node_pos.assign(2 * static_cast<std::size_t>(start.max_nodes), NAN);
    start.node_error.assign(start.max_nodes, 0.0);
    start.hits.assign(start.max_nodes, 0.0);
    // Two rows of two nodes, the second shifted by half a step, which is the layout hexagonal_map
    // gives a 2 x 2 grid. The weights are the first four data rows, not randomly drawn ones.
    const double x[] = {0.0, 1.0, 0.5, 1.5}, y[] = {0.0, 0.0, 0.75, 0.75};
    for (int j = 0; j < 4; ++j) {
      start.node_pos[j] = x[j];
      start.node_pos[j + start.max_nodes] = y[j];
      for (int c = 0; c < d.cols; ++c) {
        start.weights[j + static_cast<std::size_t>(c) * start.max_nodes] =
            d.values[j + static_cast<std::size_t>(c) * d.rows];
      }
    }
    // Phase 1 and the low growth threshold of 0.02 set this run apart from the smoothing tables,
    // which pass phase 2 and 1.0.
    const TrainParams p{quick ? 8 : 16, 1, 2.0, 0.5, 0.9, 0.5, 0.02};
    const long samples = static_cast<long>(p.epochs) * rows;
    std::vector<double> slow, fast, floor;
    bool same = true;
    // Declared outside the loop because the node count, the peaks and the progress rows of the
    // last repeat are read after it.
    TrainOutcome a, b;
    for (int r = 0; r < repeats(3); ++r) {
      a = train(&oracle::som_train_loop, d, start, p, 200 + r);
      b = train(library().train, d, start, p, 200 + r);
      same = same && same_training(a, b);
      slow.push_back(a.seconds);
      fast.push_back(b.seconds);
    }
    // Mean node count over the run's samples, from the progress rows.
    double node_samples = 0.0;
    // Every epoch has the same number of rows, so weighting by rows and dividing by samples gives
    // the plain mean of the epochs' counts: 10, 20 and 30 nodes give 20.
    for (int e = 0; e < p.epochs; ++e) node_samples += b.progress[e + 3 * p.epochs] * rows;
    const double mean_nodes = node_samples / samples;
    // The floor at the run's mean node count.
    const Data fd = uniform_data(rows, d.cols, 6);
    // The side is cut to a whole number, so the floor map can be a little smaller than the mean:
    // 150 nodes give 12 x 12 = 144. That is why the floor is divided by fm.nodes below and not by
    // mean_nodes.
    const Map fm = hexagonal_map(static_cast<int>(std::sqrt(mean_nodes)),
                                 static_cast<int>(std::sqrt(mean_nodes)), 0, fd, 8);
    for (int r = 0; r < repeats(3); ++r) floor.push_back(floor_seconds(fd, fm, samples, 300 + r));
    // Turns total seconds into nanoseconds per sample and node: 0.16 s over 16000 samples and 100
    // nodes is 100 ns. Dividing by the node count lets the run be set against a floor map of a
    // slightly different size.
    const double per_node_this = median(fast) / samples / mean_nodes * 1e9;
    const double per_node_floor = median(floor) / samples / fm.nodes * 1e9;
    std::printf("%6d %7d %7.0f | %10.3f %10.3f %7.1fx | %7.0f kB %7.0f kB | %12.2f %12.2f %9.2fx | %s\n",
                rows, b.map.nodes, mean_nodes, median(slow), median(fast),
                median(slow) / median(fast), a.peak_bytes / 1e3, b.peak_bytes / 1e3,
                per_node_this, per_node_floor, per_node_this / per_node_floor,
                same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

// -------------------------------------------------------------- map_data

void map_table() {
  const int rows = quick ? 10000 : 100000, cols = 16;
  const Data d = uniform_data(rows, cols, 21);
  const Data train_rows = uniform_data(1000, cols, 22);
  // The 0 makes max_nodes equal to nodes. The mapping entry point is given only the node count, so
  // the weights must be packed without spare slots between columns.
  const Map m = hexagonal_map(40, 25, 0, train_rows, 9);
  std::printf("\nmap_data, %d rows, %d columns, %d-node map, time per row (%s kernel)\n", rows,
              cols, m.nodes, kernel_name(chosen_kernel()));
  std::printf("%14s %14s %10s | %10s %10s | %s\n", "straightforward", "this version", "speed-up",
              "floor", "over floor", "same bits");
  using kernel_entry_points::MapFn;
  // Puts both implementations under the same conditions: fresh copies of the inputs, zeroed
  // outputs and the same seed, with the clock covering only the call. The outputs come back
  // through the references for the bit comparison.
  auto run = [&](MapFn fn, std::vector<double>& node, std::vector<double>& dist,
                 std::vector<double>& hits) {
    int n_rows = rows, n_nodes = m.nodes, n_cols = cols;
    std::vector<double> data = d.values, weights = m.weights;
    node.assign(rows, 0.0);
    dist.assign(rows, 0.0);
    hits.assign(m.nodes, 0.0);
    bench_host::reset(31);
    const Clock::time_point start = Clock::now();
    fn(&n_rows, &n_nodes, &n_cols, data.data(), weights.data(), node.data(), dist.data(),
       hits.data());
    return seconds_since(start);
  };
  std::vector<double> slow, fast, floor;
  bool same = true;
  for (int r = 0; r < repeats(5); ++r) {
    std::vector<double> n1, d1, h1, n2, d2, h2;
    slow.push_back(run(&oracle::map_data, n1, d1, h1) / rows);
    fast.push_back(run(library().map, n2, d2, h2) / rows);
    same = same && same_bits(n1, n2) && same_bits(d1, d2) && same_bits(h1, h2);
    double total = 0.0;
    std::vector<double> distances(m.nodes);
    // This floor takes each row once and in order, so unlike floor_seconds it holds no random
    // draws.
    const Clock::time_point start = Clock::now();
    for (int row = 0; row < rows; ++row) {
      total += row_distances(d.values.data() + row, rows, m.weights.data(), m.max_nodes, m.nodes,
                             cols, distances);
    }
    floor.push_back(seconds_since(start) / rows);
    floor_sink = total;
  }
  const double s = median(slow), f = median(fast), fl = median(floor);
  std::printf("%11.2f us %11.2f us %9.1fx | %7.2f us %9.2fx | %s\n", s * 1e6, f * 1e6, s / f,
              fl * 1e6, f / fl, same ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  // Names the one table to run; left empty, all of them run. If several names are given the last
  // one counts, and --quick may stand anywhere among them.
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else only = argv[i];
  }
  std::printf("Distance kernels on this CPU:");
  for (DistanceKernel kernel : quillane::map::available_kernels()) {
    std::printf(" %s", kernel_name(kernel));
  }
  std::printf("; this version uses %s\n", kernel_name(chosen_kernel()));
  if (only.empty() || only == "kernels") kernel_table();
  if (only.empty() || only == "training") training_table();
  if (only.empty() || only == "smoothing") smoothing_table();
  if (only.empty() || only == "paths") counted_paths_table();
  if (only.empty() || only == "growing") growing_table();
  if (only.empty() || only == "map") map_table();
  // rfind with position 0 can only match at the start, so this is a prefix test that takes
  // threaded_map, threaded_training and threaded_lookahead. The word threads differs from the
  // prefix in its seventh letter and needs its own comparison.
  if (only.empty() || only.rfind("threade", 0) == 0 || only == "threads") {
    // The name is passed on because this one call serves all the threaded choices, and main does
    // not tell them apart.
    threads_bench::run(quick, only.c_str());
  }
  // A NO in a same bits column does not change this status, so read the tables for mismatches. An
  // error raised by the library ends the process with 1 in raise_error instead.
  return 0;
}
