// Cross-platform driver: runs a table of training and mapping cases through
// the .C entry points, and cases of column scaling and of the quality
// measures through the core, on the native tests' host, which holds the core
// to its calling rules here too; prints a digest of every output vector, and
// the result of the load-time arithmetic check. Builds for other processors
// print the same text exactly when they compute the same bits.
#include "core/strict_fp.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/contract/c_entry_points.h"
#include "core/data/column_statistics.h"
#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/map/map_quality.h"
#include "core/map/mapping.h"
#include "core/map/threaded_mapping.h"
#include "core/self_check/arithmetic_check.h"
#include "core/train/training_run.h"
#include "digest.h"
#include "test_host.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// The .C entry points, and the core routines the front end's .Call interface
// adds: column scaling, the quality measures of a trained map, the threaded
// mapping and quality measures, and training with the front end's
// ordered-map options (connected pruning, a final smoothing radius of 1,
// winners weighted 0.5 between data and response when the case has
// response columns).
enum class Kind { train, train_xy, map, scaling, quality, threaded, train_ordered };

// How the data rows are made. Every value comes from the integer generator
// by operations that round the same way everywhere (one subtraction, then
// a product by a power of two), so the data are the same bits everywhere.
enum class Shape {
  spread,    // full 53-bit values, columns on scales from 1/8 to 64
  lattice,   // whole numbers 0 to 3: many exactly tied distances
  repeated,  // 200 rows of zeros and one row of ones
  two_rows,  // (0, ..., 0) and (10, ..., 10)
  with_nan,  // spread, with a NaN in the last row
};

struct Case {
  const char* name;
  Kind kind;
  Shape shape;
  int rows;
  int cols;
  int y_cols;
  int topology;  // 1 hexagonal, 0 rectangular
  int phase;     // 1 starts growing
  int epochs;
  int max_nodes;  // for map: the node count
  double radius;
  double learn_rate;
  double rate_decay;
  double distrib_factor;
  double grow_threshold;
  std::uint64_t seed;
};

constexpr double column_scales[] = {1.0, 64.0, 0.125, 4.0, 0.5, 16.0, 2.0};

std::vector<double> make_data(Shape shape, int rows, int cols, std::uint64_t seed) {
  std::vector<double> x(static_cast<std::size_t>(rows) * cols);
  std::uint64_t state = seed;
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      double v = 0.0;
      const double u = test_host::splitmix_uniform(state);
      switch (shape) {
        case Shape::spread:
        case Shape::with_nan: v = (u - 0.5) * column_scales[c % 7]; break;
        case Shape::lattice: v = static_cast<double>(static_cast<int>(u * 4.0)); break;
        case Shape::repeated: v = r == rows - 1 ? 1.0 : 0.0; break;
        case Shape::two_rows: v = r == 0 ? 0.0 : 10.0; break;
      }
      x[r + static_cast<std::size_t>(c) * rows] = v;
    }
  }
  if (shape == Shape::with_nan) x[rows - 1] = nan;
  return x;
}

void print_doubles(const char* name, const std::vector<double>& v) {
  std::printf("  %-10s %016llx (%zu values)\n", name,
              static_cast<unsigned long long>(cross_digest::of_doubles(v.data(), v.size())),
              v.size());
}

// Starts a case: the host's draws from the generator at `seed`, an empty
// console, no error.
void start_case(std::uint64_t seed) {
  test_host::reset();
  test_host::continue_with_generator(seed);
}

// Runs f as the host runs an entry point; true when it returned.
template <class F>
bool returns(F&& f) {
  return test_host::run(std::forward<F>(f)) == test_host::Outcome::returned;
}

void print_outcome(const Case& c, bool returned) {
  std::printf("case %s: %s after %llu draws%s%s\n", c.name, returned ? "returned" : "error",
              static_cast<unsigned long long>(test_host::draws_made()),
              returned ? "" : ": ", returned ? "" : test_host::error_message().c_str());
  const std::string& console = test_host::console();
  std::printf("  %-10s %016llx (%zu characters)\n", "console",
              static_cast<unsigned long long>(cross_digest::of_text(console)), console.size());
}

// Starting map: four nodes, a rhombus of the hexagonal grid or a square of
// the rectangular one, on rows spread over the data.
constexpr double hex_start[4][2] = {{0, 0}, {1, 0}, {0.5, 0.75}, {1.5, 0.75}};
constexpr double rect_start[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Trains as the case says and returns the live nodes' weights and positions
// (n_nodes rows each), for the quality measures.
struct TrainedMap {
  std::vector<double> weights;
  std::vector<double> node_pos;
  int n_nodes;
};

TrainedMap run_training_case(const Case& c, bool report = true) {
  const std::vector<double> x = make_data(c.shape, c.rows, c.cols, c.seed);
  const bool supervised =
      c.kind == Kind::train_xy || (c.kind == Kind::train_ordered && c.y_cols > 0);
  const int y_cols = supervised ? c.y_cols : 0;
  const std::vector<double> y = make_data(Shape::spread, c.rows, y_cols, c.seed + 1);
  const int max_nodes = c.max_nodes;
  std::vector<double> weights(static_cast<std::size_t>(max_nodes) * c.cols, nan);
  std::vector<double> y_weights(static_cast<std::size_t>(max_nodes) * y_cols, nan);
  std::vector<double> node_pos(static_cast<std::size_t>(max_nodes) * 2, nan);
  std::vector<double> node_error(max_nodes, 0.0);
  std::vector<double> hits(max_nodes, 0.0);
  std::vector<double> progress(static_cast<std::size_t>(c.epochs) * 5, nan);
  const int start_rows[4] = {0, c.rows / 3, (2 * c.rows) / 3, c.rows - 1};
  for (int k = 0; k < 4; ++k) {
    const double(&at)[2] = c.topology == 1 ? hex_start[k] : rect_start[k];
    node_pos[k] = at[0];
    node_pos[k + max_nodes] = at[1];
    for (int col = 0; col < c.cols; ++col) {
      weights[k + col * max_nodes] = x[start_rows[k] + static_cast<std::size_t>(col) * c.rows];
    }
    for (int col = 0; col < y_cols; ++col) {
      y_weights[k + col * max_nodes] = y[start_rows[k] + static_cast<std::size_t>(col) * c.rows];
    }
  }
  int epochs = c.epochs, n_rows = c.rows, n_nodes = 4, n_cols = c.cols, max = max_nodes;
  int progress_rows = c.epochs, topology = c.topology, phase = c.phase;
  int y_rows = c.rows, y_columns = y_cols;
  double learn_rate = c.learn_rate, rate_decay = c.rate_decay;
  double distrib_factor = c.distrib_factor, grow_threshold = c.grow_threshold;
  double radius = c.radius;
  double* data = const_cast<double*>(x.data());
  double* y_data = const_cast<double*>(y.data());

  start_case(c.seed * 7919 + 17);
  const bool returned = returns([&] {
    if (c.kind == Kind::train_ordered) {
      namespace train = quillane::train;
      train::TrainingSettings s = train::training_settings(
          data, weights.data(), node_error.data(), epochs, n_rows, &n_nodes, learn_rate,
          hits.data(), &rate_decay, distrib_factor, n_cols, &grow_threshold, node_pos.data(),
          radius, max, progress.data(), progress_rows,
          quillane::grid::topology_from_code(topology), phase,
          train::ResponseBlock{y_data, y_columns, y_weights.data()},
          supervised ? train::supervised_distance_scale : 1.0);
      s.kernel = quillane::map::best_kernel();
      s.pruning = train::Pruning::connected;
      s.final_radius = 1.0;
      s.supervision_weight = 0.5;
      quillane::host::begin_random();
      train::run_training(s);
      quillane::host::end_random();
    } else if (supervised) {
      som_train_loop_xy(data, weights.data(), node_error.data(), &epochs, &n_rows, &n_nodes,
                        &learn_rate, hits.data(), &rate_decay, &distrib_factor, &n_cols,
                        &grow_threshold, node_pos.data(), &radius, &max, nullptr,
                        progress.data(), &progress_rows, &topology, &phase, y_data, &y_rows,
                        &y_columns, y_weights.data());
    } else {
      som_train_loop(data, weights.data(), node_error.data(), &epochs, &n_rows, &n_nodes,
                     &learn_rate, hits.data(), &rate_decay, &distrib_factor, &n_cols,
                     &grow_threshold, node_pos.data(), &radius, &max, nullptr, progress.data(),
                     &progress_rows, &topology, &phase);
    }
  });
  if (report) {
    print_outcome(c, returned);
    std::printf("  %-10s %d\n", "n_nodes", n_nodes);
    print_doubles("weights", weights);
    if (supervised) print_doubles("y_weights", y_weights);
    print_doubles("node_pos", node_pos);
    print_doubles("node_error", node_error);
    print_doubles("hits", hits);
    print_doubles("progress", progress);
  }
  TrainedMap map{{}, {}, n_nodes};
  for (int col = 0; col < c.cols; ++col) {
    for (int k = 0; k < n_nodes; ++k) map.weights.push_back(weights[k + col * max_nodes]);
  }
  for (int col = 0; col < 2; ++col) {
    for (int k = 0; k < n_nodes; ++k) map.node_pos.push_back(node_pos[k + col * max_nodes]);
  }
  return map;
}

// Centres and scales of spread data with a constant column and a NaN, and
// the scaled data.
void run_scaling_case(const Case& c) {
  std::vector<double> x = make_data(c.shape, c.rows, c.cols, c.seed);
  for (int r = 0; r < c.rows; ++r) x[r + static_cast<std::size_t>(c.cols - 1) * c.rows] = 2.5;
  x[1] = nan;
  // R's NA: a NaN whose low word is 1954, which the scaled copy must keep.
  const std::uint64_t r_na_bits = 0x7FF00000000007A2ull;
  std::memcpy(&x[2 + static_cast<std::size_t>(c.rows)], &r_na_bits, sizeof r_na_bits);
  std::vector<double> center(c.cols), scale(c.cols), scaled(x.size());
  start_case(c.seed);
  const bool returned = returns([&] {
    quillane::scaling::column_scaling(x.data(), c.rows, c.cols, center.data(), scale.data());
    quillane::scaling::apply_scaling(x.data(), c.rows, c.cols, center.data(), scale.data(),
                                     scaled.data());
  });
  print_outcome(c, returned);
  print_doubles("center", center);
  print_doubles("scale", scale);
  print_doubles("scaled", scaled);
}

// The quality measures of a trained map on its training rows, with the
// distances that map_data gives them.
void run_quality_case(const Case& c) {
  TrainedMap map = run_training_case(c, false);
  const std::vector<double> x = make_data(c.shape, c.rows, c.cols, c.seed);
  std::vector<double> row_node(c.rows), row_dist(c.rows), hits(map.n_nodes, 0.0);
  std::vector<double> scratch(map.n_nodes);
  const quillane::map::DistanceKernel kernel = quillane::map::best_kernel();
  quillane::map::MapQuality quality{};
  start_case(c.seed);
  const bool returned = returns([&] {
    quillane::host::begin_random();
    quillane::map::map_rows(c.rows, map.n_nodes, c.cols, x.data(), map.weights.data(),
                            row_node.data(), row_dist.data(), hits.data(), kernel, 0);
    quillane::host::end_random();
    quality = quillane::map::map_quality(quillane::map::QualityInput{
        x.data(), c.rows, c.cols, map.weights.data(), map.node_pos.data(), map.n_nodes,
        quillane::grid::topology_from_code(c.topology), row_dist.data(), kernel,
        scratch.data()});
  });
  print_outcome(c, returned);
  print_doubles("weights", map.weights);
  print_doubles("row_dist", row_dist);
  print_doubles("quality", {quality.quantization_error, quality.mean_squared_distance,
                            quality.topographic_error, quality.variance_explained});
}

// Rows and nodes to map: nodes with spread weights, the second half copies
// of the first so that every row has exactly tied nearest nodes, and rows
// that sit on nodes.
struct MapInput {
  std::vector<double> x;
  std::vector<double> weights;
};

MapInput make_map_input(const Case& c) {
  MapInput in{make_data(c.shape, c.rows, c.cols, c.seed), {}};
  const int n_nodes = c.max_nodes;
  const std::vector<double> half = make_data(Shape::spread, n_nodes, c.cols, c.seed + 1);
  in.weights = half;
  for (int col = 0; col < c.cols; ++col) {
    for (int k = n_nodes / 2; k < n_nodes; ++k) {
      in.weights[k + col * n_nodes] = half[k - n_nodes / 2 + col * n_nodes];
    }
    for (int r = 0; r < c.rows && r < n_nodes; r += 3) {
      if (!(c.shape == Shape::with_nan && r == c.rows - 1)) {
        in.x[r + static_cast<std::size_t>(col) * c.rows] = in.weights[r + col * n_nodes];
      }
    }
  }
  return in;
}

// Mapping through the .C entry point.
void run_map_case(const Case& c) {
  MapInput in = make_map_input(c);
  std::vector<double>& x = in.x;
  std::vector<double>& weights = in.weights;
  int n_nodes = c.max_nodes;
  int n_rows = c.rows, n_cols = c.cols;
  std::vector<double> row_node(c.rows, nan), row_dist(c.rows, nan), hits(n_nodes, 0.0);
  start_case(c.seed * 7919 + 17);
  const bool returned = returns([&] {
    map_data(&n_rows, &n_nodes, &n_cols, x.data(), weights.data(), row_node.data(),
             row_dist.data(), hits.data());
  });
  print_outcome(c, returned);
  print_doubles("row_node", row_node);
  print_doubles("row_dist", row_dist);
  print_doubles("hits", hits);
}

// Mapping and quality measures on 1, 2 and 4 threads (the worker pool of the
// front end's interface), with the nodes on a rectangular grid 15 wide; every
// thread count must give the same bits, which the digests show. Rows that
// sit on nodes give the measures of a map without spread too.
void run_threaded_case(const Case& c) {
  const MapInput in = make_map_input(c);
  const int n_nodes = c.max_nodes;
  std::vector<double> grid(2 * static_cast<std::size_t>(n_nodes));
  for (int k = 0; k < n_nodes; ++k) {
    grid[k] = k % 15;
    grid[k + n_nodes] = k / 15;
  }
  // Node 0's weights as the one row of a data matrix.
  std::vector<double> on_node(c.cols);
  for (int col = 0; col < c.cols; ++col) on_node[col] = in.weights[col * n_nodes];
  const quillane::map::DistanceKernel kernel = quillane::map::best_kernel();
  for (int threads : {1, 2, 4}) {
    std::vector<double> row_node(c.rows, nan), row_dist(c.rows, nan), hits(n_nodes, 0.0);
    std::vector<double> scratch(n_nodes);
    quillane::map::MapQuality quality{}, still{};
    start_case(c.seed * 7919 + 17);
    const bool returned = returns([&] {
      quillane::host::begin_random();
      quillane::map::map_rows_threaded(c.rows, n_nodes, c.cols, in.x.data(), in.weights.data(),
                                       row_node.data(), row_dist.data(), hits.data(), kernel, 0,
                                       threads);
      quillane::host::end_random();
      quality = quillane::map::map_quality_threaded(
          quillane::map::QualityInput{in.x.data(), c.rows, c.cols, in.weights.data(),
                                      grid.data(), n_nodes, quillane::grid::Topology::rectangular,
                                      row_dist.data(), kernel, scratch.data()},
          threads);
      // One row on a node: no spread, so no variance to explain (0 / 0).
      const double zero = 0.0;
      still = quillane::map::map_quality(quillane::map::QualityInput{
          on_node.data(), 1, c.cols, in.weights.data(), grid.data(), n_nodes,
          quillane::grid::Topology::rectangular, &zero, kernel, scratch.data()});
    });
    std::printf("  threads %d\n", threads);
    print_outcome(c, returned);
    print_doubles("row_node", row_node);
    print_doubles("row_dist", row_dist);
    print_doubles("hits", hits);
    print_doubles("quality", {quality.quantization_error, quality.mean_squared_distance,
                              quality.topographic_error, quality.variance_explained});
    print_doubles("one row", {still.quantization_error, still.mean_squared_distance,
                              still.topographic_error, still.variance_explained});
  }
}

// Growth thresholds: -D ln(SF) for D columns, written out.
constexpr double sf_half_5 = 3.4657359027997265;   // D = 5, SF = 0.5
constexpr double sf_low_7 = 2.497064066203123;     // D = 7, SF = 0.7
constexpr double sf_half_3 = 2.0794415416798357;   // D = 3, SF = 0.5

const Case cases[] = {
    // name, kind, shape, rows, cols, y_cols, topology, phase, epochs, max_nodes, radius,
    // learn_rate, rate_decay, distrib_factor, grow_threshold, seed
    {"hexagonal growing and smoothing", Kind::train, Shape::spread, 300, 5, 0, 1, 1, 12, 600,
     2.0, 0.5, 0.5, 0.5, sf_half_5, 1},
    {"rectangular growing and smoothing", Kind::train, Shape::spread, 300, 5, 0, 0, 1, 12, 600,
     2.0, 0.5, 0.5, 0.5, sf_half_5, 2},
    {"hexagonal wide map, radius 3", Kind::train, Shape::spread, 400, 7, 0, 1, 1, 10, 1200, 3.0,
     0.3, 0.9, 0.3, sf_low_7, 3},
    {"rectangular wide map, radius 2.5", Kind::train, Shape::spread, 400, 7, 0, 0, 1, 10, 1200,
     2.5, 0.3, 0.9, 0.3, sf_low_7, 4},
    {"hexagonal supervised", Kind::train_xy, Shape::spread, 250, 5, 2, 1, 1, 10, 600, 2.0, 0.5,
     0.5, 0.5, sf_half_5, 5},
    {"rectangular supervised", Kind::train_xy, Shape::spread, 250, 3, 3, 0, 1, 10, 600, 2.0,
     0.5, 0.5, 0.5, sf_half_3, 6},
    {"smoothing from the start", Kind::train, Shape::spread, 200, 5, 0, 1, 2, 6, 60, 3.0, 0.5,
     0.5, 0.5, sf_half_5, 7},
    {"hexagonal ties on lattice data", Kind::train, Shape::lattice, 300, 3, 0, 1, 1, 10, 600,
     2.0, 0.5, 0.5, 0.5, sf_half_3, 8},
    {"rectangular ties on lattice data", Kind::train, Shape::lattice, 300, 3, 0, 0, 1, 10, 600,
     1.0, 0.5, 0.5, 0.5, sf_half_3, 9},
    {"repeated rows", Kind::train, Shape::repeated, 201, 2, 0, 1, 1, 20, 1407, 2.0, 0.5, 0.5,
     0.5, 1.3862943611198906, 10},
    {"two rows", Kind::train, Shape::two_rows, 2, 2, 0, 1, 1, 20, 14, 2.0, 0.5, 0.5, 0.5,
     1.3862943611198906, 11},
    {"capacity error", Kind::train, Shape::spread, 300, 5, 0, 1, 1, 12, 60, 2.0, 0.5, 0.5, 0.5,
     2.0, 12},
    {"supervised capacity error", Kind::train_xy, Shape::spread, 300, 5, 1, 0, 1, 12, 60, 2.0,
     0.5, 0.5, 0.5, 0.4, 13},
    {"no winner on a NaN row", Kind::train, Shape::with_nan, 50, 3, 0, 1, 1, 40, 300, 2.0, 0.5,
     0.5, 0.5, sf_half_3, 14},
    {"map_data with ties", Kind::map, Shape::spread, 500, 7, 0, 0, 0, 0, 150, 0, 0, 0, 0, 0, 15},
    {"map_data on few nodes", Kind::map, Shape::lattice, 300, 3, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0,
     16},
    {"map_data error on a NaN row", Kind::map, Shape::with_nan, 100, 5, 0, 0, 0, 0, 40, 0, 0, 0,
     0, 0, 17},
    {"column scaling", Kind::scaling, Shape::spread, 500, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18},
    {"hexagonal map quality", Kind::quality, Shape::spread, 300, 5, 0, 1, 1, 12, 600, 2.0, 0.5,
     0.5, 0.5, sf_half_5, 19},
    {"threaded mapping and quality", Kind::threaded, Shape::spread, 5000, 7, 0, 0, 0, 0, 150,
     0, 0, 0, 0, 0, 21},
    {"rectangular map quality", Kind::quality, Shape::spread, 300, 5, 0, 0, 1, 12, 600, 2.0, 0.5,
     0.5, 0.5, sf_half_5, 20},
    {"hexagonal ordered supervised", Kind::train_ordered, Shape::spread, 250, 5, 2, 1, 1, 12,
     600, 2.0, 0.5, 0.5, 0.5, sf_half_5, 21},
    {"rectangular ordered on lattice data", Kind::train_ordered, Shape::lattice, 300, 3, 0, 0, 1,
     12, 600, 2.0, 0.5, 0.5, 0.5, sf_half_3, 22},
};

}  // namespace

int main() {
  const char* refused = quillane::self_check::check_build_arithmetic();
  std::printf("arithmetic check: %s\n", refused == nullptr ? "strict" : refused);
  for (const Case& c : cases) {
    switch (c.kind) {
      case Kind::train:
      case Kind::train_xy:
      case Kind::train_ordered: run_training_case(c); break;
      case Kind::map: run_map_case(c); break;
      case Kind::scaling: run_scaling_case(c); break;
      case Kind::quality: run_quality_case(c); break;
      case Kind::threaded: run_threaded_case(c); break;
    }
  }
  return 0;
}
