#include "core/strict_fp.h"
#include "core/map/tie_records.h"

#include <cmath>
#include <cstdint>

#include "core/host_services.h"
#include "core/map/nearest_node.h"
#include "core/map/node_distances.h"
#include "core/map/tie_band_scan.h"
#include "core/numeric/ieee_bits.h"

namespace quillane::map {
namespace {

// At a tie: counts it and notes its node; the best node stays the last
// strict improvement. At an improvement the row's notes so far are dropped.
struct RecordTies {
  CandidateBuffer& buffer;
  int row_start;
  int ties = 0;
  bool overflow = false;

  void on_improvement(int /*node*/) { buffer.used = row_start; }
  bool on_tie(int node, int /*ties*/) {
    ties += 1;
    if (buffer.used < buffer.capacity) {
      buffer.nodes[buffer.used++] = node;
    } else {
      overflow = true;
    }
    return false;
  }
};

void record_row(const RowSearch& search, BlockKernel block, int row, const TieRecords& records,
                int entry, CandidateBuffer& buffer) {
  const double* x = search.data.values + row;
  TieBandScan scan;
  RecordTies notes{buffer, buffer.used};
  double sums[block_nodes];
  for (int j = 0; j < search.n_nodes; j += block_nodes) {
    const int width = search.n_nodes - j < block_nodes ? search.n_nodes - j : block_nodes;
    const double bound = block(x, search.data.ld, search.weights.values + j, search.weights.ld,
                               width, search.n_cols, search.scale, sums);
    scan_block(scan, sums, width, j, bound, notes);
  }
  records.last_improvement[entry] = scan.node;
  records.ties[entry] = notes.ties;
  records.reference[entry] = scan.reference;
  if (notes.overflow) {
    // An overflow drops every note of the row, and no later row of the
    // buffer can have notes before the row's own start.
    buffer.used = notes.row_start;
    records.candidates[entry] = search_again;
  } else {
    records.candidates[entry] = scan.ties;
  }
}

}  // namespace

void record_rows(const RowSearch& search, int begin, int end, const TieRecords& records,
                 CandidateBuffer& buffer) {
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const BlockKernel block = block_kernel(search.kernel, search.scale != 1.0);
  for (int r = begin; r < end; ++r) record_row(search, block, r, records, r - begin, buffer);
}

int replay_rows(const RowSearch& search, int begin, int end, const TieRecords& records,
                const int* candidate_nodes, const RowOutputs& out, int poll_every) {
  const double columns = static_cast<double>(search.n_cols);
  // Work since the last poll: one per row and one per draw, so that a long
  // run of tied rows polls as often as one of plain rows.
  std::int64_t work = 0;
  for (int r = begin; r < end; ++r) {
    const int entry = r - begin;
    int node;
    double reference;
    const int candidates = records.candidates[entry];
    if (poll_every > 0) {
      work += 1 + (candidates == search_again ? search.n_nodes : records.ties[entry]);
      if (work >= poll_every) {
        host::check_interrupt();
        work = 0;
      }
    }
    if (candidates == search_again) {
      const NearestNode nearest = find_nearest_node(search.data, r, search.weights,
                                                    search.n_nodes, search.n_cols, search.scale,
                                                    search.kernel);
      node = nearest.node;
      reference = nearest.reference;
    } else {
      // The ties before the last improvement draw and lose their effect at
      // the improvement; the ones after it draw with their tie counts.
      for (int k = candidates; k < records.ties[entry]; ++k) host::uniform();
      node = records.last_improvement[entry];
      for (int k = 1; k <= candidates; ++k) {
        const double u = host::uniform();
        if (static_cast<double>(k) * u < 1.0) node = candidate_nodes[k - 1];
      }
      candidate_nodes += candidates;
      reference = records.reference[entry];
    }
    out.row_dist[r] = numeric::fixed_nan(std::sqrt(reference / columns));
    out.row_node[r] = static_cast<double>(node + 1);
    if (node < 0) return r;
    out.hits[node] += 1.0;
  }
  return -1;
}

}  // namespace quillane::map
