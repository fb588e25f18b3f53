// Quality measures of a map on data rows, without draws: every row's two
// nearest nodes by exact squared distance (summed from 0.0 in column order
// from the direct differences; on equal distances the lower node index comes
// first), and sums taken in row order.
#ifndef QUILLANE_CORE_MAP_MAP_QUALITY_H
#define QUILLANE_CORE_MAP_MAP_QUALITY_H

#include "core/grid/topology.h"
#include "core/map/distance_kernel.h"

namespace quillane::map {

struct MapQuality {
  // Mean over the rows of the distance the mapping gave them (root mean
  // squared difference per column).
  double quantization_error;
  // Mean over the rows of the squared Euclidean distance to the nearest node.
  double mean_squared_distance;
  // Share of rows whose two nearest nodes are not grid neighbours; NaN for a
  // map of fewer than two nodes.
  double topographic_error;
  // 1 - (sum of squared distances to the nearest node) / (sum of squared
  // distances to the rows' column means); NaN when the rows have no spread
  // (one row, or identical rows), where the share is not defined.
  double variance_explained;
};

struct QualityInput {
  const double* data;  // n_rows x n_cols
  int n_rows;
  int n_cols;
  const double* weights;   // n_nodes x n_cols
  const double* node_pos;  // n_nodes x 2
  int n_nodes;
  grid::Topology topology;
  const double* row_distance;  // the mapping's distance of every row
  DistanceKernel kernel;       // must be available on this CPU
  double* scratch;             // n_nodes doubles of working space
};

// Requires n_rows >= 1 and n_nodes >= 1.
MapQuality map_quality(const QualityInput& input);

// The parts of the measures, for a caller that computes them on several
// threads and must sum them in the same order.

// One row's terms: its squared distance to the nearest node, and whether
// its two nearest nodes are not grid neighbours. `distances` is n_nodes
// doubles of working space.
struct RowQuality {
  double squared_distance;
  bool not_adjacent;
};
RowQuality row_quality(const QualityInput& input, int row, double* distances);

// The sum over the rows of the squared differences of column `column` from
// its mean.
double column_squares(const QualityInput& input, int column);

// The sums of the row terms (each taken in row order) and the total of the
// column squares (in column order) make the measures.
struct QualitySums {
  double distance_sum;  // of the mapping's distances
  double squared_sum;   // of the squared distances to the nearest node
  double not_adjacent;  // rows whose two nearest nodes are not neighbours
  double total_squares;
};
MapQuality quality_from_sums(const QualityInput& input, const QualitySums& sums);

// 1 - squared_sum / total_squares, or the fixed NaN when total_squares is 0
// (or the quotient is not a number): 0 / 0 would give a NaN whose sign is
// the processor's.
double variance_explained(double squared_sum, double total_squares);

}  // namespace quillane::map

#endif
