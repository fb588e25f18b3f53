#include "core/strict_fp.h"
#include "core/map/map_quality.h"

#include <cstddef>
#include <limits>

#include "core/grid/directions.h"
#include "core/host_services.h"
#include "core/ieee_bits.h"
#include "core/map/nearest_node.h"
#include "core/map/threaded_mapping.h"
#include "core/parallel/ordered_blocks.h"
#include "core/parallel/worker_pool.h"

namespace quillane::map {
namespace {

// The two nearest nodes of a row by exact squared distance, offered in node
// order: on equal distances the lower node index comes first, and a NaN
// distance is never nearer.
struct TwoNearest {
  int first = -1;
  double first_distance = std::numeric_limits<double>::infinity();
  int second = -1;
  double second_distance = std::numeric_limits<double>::infinity();

  void offer(int node, double d) {
    if (d < first_distance) {
      second = first;
      second_distance = first_distance;
      first = node;
      first_distance = d;
    } else if (d < second_distance) {
      second = node;
      second_distance = d;
    }
  }
};

TwoNearest two_nearest(const QualityInput& in, int row, double* distances) {
  node_distances(in.kernel, {in.data, in.n_rows}, row, {in.weights, in.n_nodes}, in.n_nodes,
                 in.n_cols, 1.0, distances);
  TwoNearest best;
  for (int j = 0; j < in.n_nodes; ++j) best.offer(j, distances[j]);
  return best;
}

// The parts of the measures, which the threaded measures compute on several
// threads and sum in the same order.

// One row's terms: its squared distance to the nearest node, and whether
// its two nearest nodes are not grid neighbours. `distances` is n_nodes
// doubles of working space.
struct RowQuality {
  double squared_distance;
  bool not_adjacent;
};

// The sums of the row terms (each taken in row order) and the total of the
// column squares (in column order) make the measures.
struct QualitySums {
  double distance_sum;  // of the mapping's distances
  double squared_sum;   // of the squared distances to the nearest node
  double not_adjacent;  // rows whose two nearest nodes are not neighbours
  double total_squares;
};

RowQuality row_quality(const QualityInput& in, int row, double* distances) {
  const grid::DirectionTable directions = grid::directions_of(in.topology);
  const double* px = in.node_pos;
  const double* py = in.node_pos + in.n_nodes;
  const TwoNearest best = two_nearest(in, row, distances);
  const bool not_adjacent =
      best.first >= 0 && best.second >= 0 &&
      !grid::adjacent(directions, px[best.first], py[best.first], px[best.second],
                      py[best.second]);
  return RowQuality{best.first_distance, not_adjacent};
}

// The sum over the rows of the squared differences of column `c` from its
// mean.
double column_squares(const QualityInput& in, int c) {
  const double* column = in.data + static_cast<std::size_t>(c) * in.n_rows;
  double sum = 0.0;
  for (int r = 0; r < in.n_rows; ++r) sum += column[r];
  const double mean = sum / static_cast<double>(in.n_rows);
  double squares = 0.0;
  for (int r = 0; r < in.n_rows; ++r) {
    const double difference = column[r] - mean;
    squares += difference * difference;
  }
  return squares;
}

MapQuality quality_from_sums(const QualityInput& in, const QualitySums& sums) {
  const double rows = static_cast<double>(in.n_rows);
  MapQuality quality;
  quality.quantization_error = sums.distance_sum / rows;
  quality.mean_squared_distance = sums.squared_sum / rows;
  quality.topographic_error =
      in.n_nodes < 2 ? std::numeric_limits<double>::quiet_NaN() : sums.not_adjacent / rows;
  quality.variance_explained = 1.0 - sums.squared_sum / sums.total_squares;
  return quality;
}

// Squared distances of row `row` to every node over its observed columns.
void observed_distances(const QualityInput& in, int row, int observed, double* distances) {
  if (observed == in.n_cols) {
    node_distances(in.kernel, {in.data, in.n_rows}, row, {in.weights, in.n_nodes}, in.n_nodes,
                   in.n_cols, 1.0, distances);
    return;
  }
  for (int j = 0; j < in.n_nodes; ++j) {
    double d = 0.0;
    for (int c = 0; c < in.n_cols; ++c) {
      const double x = in.data[row + static_cast<std::size_t>(c) * in.n_rows];
      if (numeric::is_nan(x)) continue;
      const double difference = x - in.weights[j + static_cast<std::size_t>(c) * in.n_nodes];
      d += difference * difference;
    }
    distances[j] = d;
  }
}

// A partly observed row's squared distance on the scale of a complete row.
double full_width(double d, int n_cols, int observed) {
  return observed == n_cols ? d : d * static_cast<double>(n_cols) / static_cast<double>(observed);
}

// Sum over the measured rows of the squared distance to the column means of
// the observed cells.
double total_squares(const QualityInput& in) {
  const MatrixRows rows{in.data, in.n_rows};
  double total = 0.0;
  for (int c = 0; c < in.n_cols; ++c) {
    const double* column = in.data + static_cast<std::size_t>(c) * in.n_rows;
    double sum = 0.0;
    int count = 0;
    for (int r = 0; r < in.n_rows; ++r) {
      if (numeric::is_nan(column[r])) continue;
      sum += column[r];
      ++count;
    }
    if (count == 0) continue;
    const double mean = sum / static_cast<double>(count);
    // Summed as map_quality() sums, column by column: complete data give
    // its bits.
    double squares = 0.0;
    for (int r = 0; r < in.n_rows; ++r) {
      if (numeric::is_nan(column[r])) continue;
      const double difference = column[r] - mean;
      squares += full_width(difference * difference, in.n_cols,
                            observed_columns(rows, r, in.n_cols));
    }
    total += squares;
  }
  return total;
}

// Rows per block of the threaded measures.
constexpr int block_rows = 256;

struct Terms {
  const QualityInput* input;
  double* scratch;         // n_nodes doubles per part
  RowQuality* row_terms;   // block_rows per slot
  double* column_terms;    // one per column
  QualitySums sums;        // the calling thread's, in row order
};

void row_block(void* context, int block, int slot, int part) {
  const Terms& t = *static_cast<const Terms*>(context);
  double* distances = t.scratch + static_cast<std::size_t>(part) * t.input->n_nodes;
  RowQuality* terms = t.row_terms + static_cast<std::size_t>(slot) * block_rows;
  const int begin = block * block_rows;
  const int end = t.input->n_rows - begin < block_rows ? t.input->n_rows : begin + block_rows;
  for (int r = begin; r < end; ++r) terms[r - begin] = row_quality(*t.input, r, distances);
}

// Adds a block's terms to the sums, row after row.
bool add_block(void* context, int block, int slot) {
  Terms& t = *static_cast<Terms*>(context);
  const QualityInput& in = *t.input;
  const RowQuality* terms = t.row_terms + static_cast<std::size_t>(slot) * block_rows;
  const int begin = block * block_rows;
  const int end = in.n_rows - begin < block_rows ? in.n_rows : begin + block_rows;
  for (int r = begin; r < end; ++r) {
    t.sums.distance_sum += in.row_distance[r];
    t.sums.squared_sum += terms[r - begin].squared_distance;
    if (terms[r - begin].not_adjacent) t.sums.not_adjacent += 1.0;
  }
  return true;
}

void column_block(void* context, int column, int /*part*/) {
  const Terms& t = *static_cast<const Terms*>(context);
  t.column_terms[column] = column_squares(*t.input, column);
}

// The row terms summed in row order, then the column terms in column order.
bool sum_terms(parallel::WorkerPool* pool, Terms& t, int slots) {
  const QualityInput& in = *t.input;
  const int blocks = (in.n_rows + block_rows - 1) / block_rows;
  const parallel::OrderedEnding ending = parallel::run_ordered_blocks(
      pool, parallel::OrderedBlocks{blocks, slots, &row_block, &add_block, &t});
  if (ending != parallel::OrderedEnding::complete) return false;
  if (!parallel::run_blocks(pool, in.n_cols, &column_block, &t)) return false;
  for (int c = 0; c < in.n_cols; ++c) t.sums.total_squares += t.column_terms[c];
  return true;
}

}  // namespace

MapQuality map_quality(const QualityInput& in) {
  QualitySums sums{0.0, 0.0, 0.0, 0.0};
  for (int r = 0; r < in.n_rows; ++r) {
    sums.distance_sum += in.row_distance[r];
    const RowQuality row = row_quality(in, r, in.scratch);
    sums.squared_sum += row.squared_distance;
    if (row.not_adjacent) sums.not_adjacent += 1.0;
  }
  // Sum over the rows of the squared distance to the column means.
  for (int c = 0; c < in.n_cols; ++c) sums.total_squares += column_squares(in, c);
  return quality_from_sums(in, sums);
}

MapQuality map_quality_with_missing(const QualityInput& in) {
  const grid::DirectionTable directions = grid::directions_of(in.topology);
  const double* px = in.node_pos;
  const double* py = in.node_pos + in.n_nodes;
  const MatrixRows rows{in.data, in.n_rows};
  double distance_sum = 0.0;
  double squared_sum = 0.0;
  double not_adjacent = 0.0;
  int measured = 0;
  for (int r = 0; r < in.n_rows; ++r) {
    const int observed = observed_columns(rows, r, in.n_cols);
    if (observed == 0) continue;
    ++measured;
    distance_sum += in.row_distance[r];
    observed_distances(in, r, observed, in.scratch);
    TwoNearest best;
    for (int j = 0; j < in.n_nodes; ++j) best.offer(j, in.scratch[j]);
    squared_sum += full_width(best.first_distance, in.n_cols, observed);
    if (best.first >= 0 && best.second >= 0 &&
        !grid::adjacent(directions, px[best.first], py[best.first], px[best.second],
                        py[best.second])) {
      not_adjacent += 1.0;
    }
  }
  const double count = static_cast<double>(measured);
  MapQuality quality;
  if (measured == 0) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    quality.quantization_error = none;
    quality.mean_squared_distance = none;
    quality.topographic_error = none;
    quality.variance_explained = none;
    return quality;
  }
  quality.quantization_error = distance_sum / count;
  quality.mean_squared_distance = squared_sum / count;
  quality.topographic_error =
      in.n_nodes < 2 ? std::numeric_limits<double>::quiet_NaN() : not_adjacent / count;
  quality.variance_explained = 1.0 - squared_sum / total_squares(in);
  return quality;
}

MapQuality map_quality_threaded(const QualityInput& in, int threads) {
  const double work = static_cast<double>(in.n_rows) * in.n_nodes * (in.n_cols > 0 ? in.n_cols : 1);
  if (threads <= 1 || work < least_threaded_work) return map_quality(in);
  const int blocks = (in.n_rows + block_rows - 1) / block_rows;
  const long long wanted_slots = 16LL * threads;
  const int slots = wanted_slots < blocks ? static_cast<int>(wanted_slots) : blocks;
  Terms t{&in, nullptr, nullptr, nullptr, QualitySums{0.0, 0.0, 0.0, 0.0}};
  t.scratch = static_cast<double*>(host::transient_allocate(
      sizeof(double) * static_cast<std::size_t>(threads) * static_cast<std::size_t>(in.n_nodes)));
  t.row_terms = static_cast<RowQuality*>(host::transient_allocate(
      sizeof(RowQuality) * static_cast<std::size_t>(slots) * block_rows));
  t.column_terms = static_cast<double*>(host::transient_allocate(
      sizeof(double) * static_cast<std::size_t>(in.n_cols > 0 ? in.n_cols : 1)));

  parallel::WorkerPool* pool = parallel::start_pool(threads);
  const bool complete = sum_terms(pool, t, slots);
  parallel::stop_pool(pool);
  // Only an interrupt stops the sums, and this leaves the call.
  if (!complete) host::check_interrupt();
  return quality_from_sums(in, t.sums);
}

}  // namespace quillane::map
