// Nearest-node search with a tie band, shared by the trainers and the
// mapping, its scan over distances already computed, and the search of rows
// with missing cells.
//
// The nodes are scanned in index order with a running reference distance. A
// node whose squared distance d is at most reference x 1.0001 is a candidate;
// below reference x 0.9999 it is a strict improvement and wins outright,
// otherwise it ties and takes over when (ties since the last improvement) x u
// < 1 for a fresh uniform draw u. Every candidate moves the reference to its
// own d, so the band follows the last candidate.
#ifndef QUILLANE_CORE_MAP_NEAREST_NODE_H
#define QUILLANE_CORE_MAP_NEAREST_NODE_H

#include <limits>

#include "core/host_services.h"
#include "core/map/distance_kernel.h"

namespace quillane::map {

struct NearestNode {
  int node;          // 0-based index of the winner, -1 when no node qualified
  double reference;  // final reference distance: d of the last candidate
};

// Searches nodes 0 .. n_nodes - 1 of `weights` for data row `row`. Each
// squared difference is taken of ((x - w) x scale), summed from 0.0 in
// ascending column order; `kernel` computes the sums (every kernel gives the
// same bits) and must be available (usable_kernel).
NearestNode find_nearest_node(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                              int n_cols, double scale, DistanceKernel kernel);

// The tie-band rule over distances already computed, in node order. What
// happens at a tie is the caller's: the search draws there (the tie takes
// over when ties x u < 1), while a pass that only records which nodes tie
// leaves the draws to be made later, in order. Which nodes are candidates,
// and how many ties a row has, depend only on the distances, so both see the
// same candidates.

// The state of a scan: the best node so far (-1 for none), the running
// reference distance and the ties since the last strict improvement.
struct TieBandScan {
  int node = -1;
  double reference = std::numeric_limits<double>::infinity();
  int ties = 0;
};

// Whether any of four sums reaches the limit; the tests are evaluated
// without branches between them.
inline bool any_reaches(const double* sums, double limit) {
  return (sums[0] <= limit) | (sums[1] <= limit) | (sums[2] <= limit) | (sums[3] <= limit);
}

// The rule over `count` sums in node order, the first of them node `first`.
// At a strict improvement node j becomes the best node and on_improvement(j)
// is called; at a tie the tie count rises and node j takes over when
// on_tie(j, ties) says so. The state lives in locals. The limit moves only at
// a candidate, so a group of four none of whose sums reaches the limit it
// starts with holds no candidate and is passed over with one branch.
template <class Ties>
inline void scan_nodes(TieBandScan& scan, const double* sums, int count, int first, Ties& on) {
  int node = scan.node;
  double reference = scan.reference;
  int ties = scan.ties;
  double limit = reference * 1.0001;
  for (int g = 0; g < count; g += 4) {
    const int end = count - g < 4 ? count : g + 4;
    if (end - g == 4 && !any_reaches(sums + g, limit)) continue;
    for (int k = g; k < end; ++k) {
      const double d = sums[k];
      // A NaN distance fails this test and is passed over.
      if (!(d <= limit)) continue;
      if (d < reference * 0.9999) {
        node = first + k;
        ties = 0;
        on.on_improvement(node);
      } else {
        ties += 1;
        if (on.on_tie(first + k, ties)) node = first + k;
      }
      reference = d;
      limit = reference * 1.0001;
    }
  }
  scan.node = node;
  scan.reference = reference;
  scan.ties = ties;
}

// The scan of a block whose distances that are not NaN are all at least
// `bound`. When the bound lies above the limit, no distance of the block
// reaches it and the block holds no candidate, so it is passed over at
// once: once the search has found a near node, that is most blocks.
template <class Ties>
inline void scan_block(TieBandScan& scan, const double* sums, int count, int first, double bound,
                       Ties& on) {
  if (bound <= scan.reference * 1.0001) scan_nodes(scan, sums, count, first, on);
}

// The search's own rule at a tie: draw u from the host's stream and take
// over when ties x u < 1.
struct DrawAtTies {
  void on_improvement(int /*node*/) {}
  bool on_tie(int /*node*/, int ties) {
    const double u = host::uniform();
    return static_cast<double>(ties) * u < 1.0;
  }
};

// Rows with missing (NaN) cells: the same tie-band rule on the squared
// differences of the row's observed columns only. Complete rows take
// find_nearest_node, whose blocked kernel this search does not share; it is
// a plain node-by-node scan, for the few rows that need it.

// Number of the row's cells that are not NaN.
int observed_columns(MatrixRows data, int row, int n_cols);

// Searches nodes 0 .. n_nodes - 1 of `weights` for data row `row`, whose d
// for node j is the sum, over the columns whose data cell is not NaN, of
// ((x - w) x scale) squared, from 0.0 in ascending column order. The
// reference distance that comes back is such a sum. A row without any
// observed cell finds no node (node -1) and draws nothing.
NearestNode find_nearest_node_masked(MatrixRows data, int row, MatrixRows weights, int n_nodes,
                                     int n_cols, double scale);

}  // namespace quillane::map

#endif
