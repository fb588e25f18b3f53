// Quality measures of a map on data rows, without draws: every row's two
// nearest nodes by exact squared distance (summed from 0.0 in column order
// from the direct differences; on equal distances the lower node index comes
// first), and sums taken in row order. On complete rows, on rows that may
// have missing cells, and on several threads with the bits of one.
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
  // distances to the rows' column means).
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

// As map_quality(), on rows that may have missing (NaN) cells; n_nodes >= 1.
// A row with k of its n_cols cells observed is measured on those k columns:
// its two nearest nodes by the squared differences over them, and its
// squared distances (to the nearest node and to the column means) on the
// scale of a complete row, times n_cols / k. Column means are over the
// observed cells. Rows with nothing observed take no part; with none left
// every measure is NaN.
MapQuality map_quality_with_missing(const QualityInput& input);

// map_quality(input) on up to `threads` threads; with one thread, or too
// little work for more to pay, map_quality itself. Each thread computes the
// terms of whole rows (and of whole columns), and the calling thread sums
// them in row (and column) order, as map_quality does. The calling thread
// polls for an interrupt between the blocks it takes, and on one stops the
// workers before it leaves.
MapQuality map_quality_threaded(const QualityInput& input, int threads);

}  // namespace quillane::map

#endif
