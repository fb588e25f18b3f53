// The distance kernel and the nearest-node search of the previous version,
// kept here so that the benchmark can set the current ones against them: for
// each column, the squared differences of a whole block of nodes are added to
// the block's sums in memory (four columns per pass), and the compiler
// vectorises the loop over the block; the tie-band scan then runs over each
// block's sums in groups of four. Each node's sum starts at 0.0 and runs in
// ascending column order, as in every kernel, so it gives the same bits.
#ifndef QUILLANE_BENCH_COLUMN_PASS_KERNEL_H
#define QUILLANE_BENCH_COLUMN_PASS_KERNEL_H

#include "core/strict_fp.h"

#include <cstddef>
#include <limits>
#include <type_traits>

#include "core/host_services.h"
#include "core/map/nearest_node.h"

namespace column_pass {

template <int width>
void block_distances(const double* row, std::ptrdiff_t row_step, const double* block,
                     std::ptrdiff_t column_step, int n_cols, double* __restrict sums) {
  for (int k = 0; k < width; ++k) sums[k] = 0.0;
  int c = 0;
  for (; n_cols - c >= 4; c += 4) {
    const double x0 = row[c * row_step];
    const double x1 = row[(c + 1) * row_step];
    const double x2 = row[(c + 2) * row_step];
    const double x3 = row[(c + 3) * row_step];
    const double* w0 = block + c * column_step;
    const double* w1 = w0 + column_step;
    const double* w2 = w1 + column_step;
    const double* w3 = w2 + column_step;
    for (int k = 0; k < width; ++k) {
      double sum = sums[k];
      double d = x0 - w0[k];
      sum += d * d;
      d = x1 - w1[k];
      sum += d * d;
      d = x2 - w2[k];
      sum += d * d;
      d = x3 - w3[k];
      sum += d * d;
      sums[k] = sum;
    }
  }
  for (; c < n_cols; ++c) {
    const double x = row[c * row_step];
    const double* w = block + c * column_step;
    for (int k = 0; k < width; ++k) {
      const double d = x - w[k];
      sums[k] += d * d;
    }
  }
}

template <int width>
int blocks(const double* row, std::ptrdiff_t row_step, const double* weights, std::ptrdiff_t ld,
           int j, int nodes, int cols, double* distances) {
  for (; nodes - j >= width; j += width) {
    block_distances<width>(row, row_step, weights + j, ld, cols, distances + j);
  }
  return j;
}

// The distances of one row to every node, in the previous version's blocks
// of 64, 8 and 1 nodes.
inline void node_distances(const double* row, std::ptrdiff_t row_step, const double* weights,
                           std::ptrdiff_t ld, int nodes, int cols, double* distances) {
  int j = blocks<64>(row, row_step, weights, ld, 0, nodes, cols, distances);
  j = blocks<8>(row, row_step, weights, ld, j, nodes, cols, distances);
  blocks<1>(row, row_step, weights, ld, j, nodes, cols, distances);
}

struct Nearest {
  int node;
  double reference;
};

struct Scan {
  int node;
  double reference;
  int ties;
};

inline bool reaches(const double* sums, double limit, std::integral_constant<int, 4>) {
  return (sums[0] <= limit) | (sums[1] <= limit) | (sums[2] <= limit) | (sums[3] <= limit);
}
inline bool reaches(const double* sums, double limit, std::integral_constant<int, 1>) {
  return sums[0] <= limit;
}

template <int width>
void scan_block(Scan& scan, const double* sums, int first) {
  constexpr int group = width % 4 == 0 ? 4 : 1;
  int node = scan.node;
  double reference = scan.reference;
  int ties = scan.ties;
  double limit = reference * quillane::map::tie_band_upper;
  for (int g = 0; g < width; g += group) {
    if (!reaches(sums + g, limit, std::integral_constant<int, group>{})) continue;
    for (int k = g; k < g + group; ++k) {
      const double d = sums[k];
      if (!(d <= limit)) continue;
      if (d < reference * quillane::map::tie_band_lower) {
        node = first + k;
        ties = 0;
      } else {
        ties += 1;
        if (quillane::map::tie_takes_over(ties, quillane::host::uniform())) node = first + k;
      }
      reference = d;
      limit = reference * quillane::map::tie_band_upper;
    }
  }
  scan = Scan{node, reference, ties};
}

template <int width>
int scan_blocks(Scan& scan, const double* row, std::ptrdiff_t row_step, const double* weights,
                std::ptrdiff_t ld, int j, int nodes, int cols) {
  double sums[width];
  for (; nodes - j >= width; j += width) {
    block_distances<width>(row, row_step, weights + j, ld, cols, sums);
    scan_block<width>(scan, sums, j);
  }
  return j;
}

// The previous version's search of one row, unscaled.
inline Nearest find_nearest_node(const double* row, std::ptrdiff_t row_step,
                                 const double* weights, std::ptrdiff_t ld, int nodes, int cols) {
  Scan scan{-1, std::numeric_limits<double>::infinity(), 0};
  int j = scan_blocks<64>(scan, row, row_step, weights, ld, 0, nodes, cols);
  j = scan_blocks<8>(scan, row, row_step, weights, ld, j, nodes, cols);
  scan_blocks<1>(scan, row, row_step, weights, ld, j, nodes, cols);
  return Nearest{scan.node, scan.reference};
}

}  // namespace column_pass

#endif
