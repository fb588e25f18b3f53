// Rows with missing (NaN) cells, the straightforward way: every search,
// update and distance simply passes over the row's NaN cells.
#include "core/strict_fp.h"
#include "oracle/oracle.h"

#include <cmath>
#include <limits>

#include "core/host_services.h"

namespace oracle {

// Scans the nodes in index order and sums squared differences over the row's present cells. Node
// -1 with an infinite reference comes back when no node qualifies.
ObservedSearch find_nearest_node_observed(MatrixRows data, int row, MatrixRows weights,
                                          int n_nodes, int n_cols, double scale) {
  ObservedSearch result{{-1, std::numeric_limits<double>::infinity()}, 0};
  for (int c = 0; c < n_cols; ++c) {
    // NaN is unequal to itself, so this counts only the cells that are present.
    if (data.values[row + c * data.ld] == data.values[row + c * data.ld]) result.observed += 1;
  }
  // Without this return every distance would be 0.0, and each node after the first would tie and
  // use up a draw.
  if (result.observed == 0 && n_cols > 0) return result;
  int ties = 0;
  for (int j = 0; j < n_nodes; ++j) {
    double d = 0.0;
    for (int c = 0; c < n_cols; ++c) {
      const double x = data.values[row + c * data.ld];
      if (x != x) continue;
      const double difference = (x - weights.values[j + c * weights.ld]) * scale;
      d += difference * difference;
    }
    if (!(d <= result.nearest.reference * 1.0001)) continue;
    if (d < result.nearest.reference * 0.9999) {
      result.nearest.node = j;
      ties = 0;
    } else {
      ties += 1;
      const double u = host::uniform();
      // With draws in [0, 1) the first tie takes over whatever the draw, the second only when u is
      // below 0.5.
      if (static_cast<double>(ties) * u < 1.0) result.nearest.node = j;
    }
    // The reference moves even when the tie lost its draw, so the band drifts: 1.00016 ties after
    // 1.00008, though not with 1.0 directly.
    result.nearest.reference = d;
  }
  return result;
}

void update_observed_weights(const TrainerState& state, const ll_node* list) {
  const TrainingSettings& a = *state.args;
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    const int k = entry->node_id;
    for (int c = 0; c < a.n_cols; ++c) {
      const double x = a.data[state.sample_row + c * a.n_rows];
      if (x != x) continue;
      const double w = a.weights[k + c * a.max_nodes];
      // With x = 3, w = 1, rate 0.5 and adrate 0.5 the weight becomes 1.5.
      a.weights[k + c * a.max_nodes] = ((x - w) * state.rate) * entry->adrate + w;
    }
    for (int c = 0; c < a.response.cols; ++c) {
      const double y = a.response.data[state.sample_row + c * a.n_rows];
      const double v = a.response.weights[k + c * a.max_nodes];
      a.response.weights[k + c * a.max_nodes] = ((y - v) * state.rate) * entry->adrate + v;
    }
  }
}

void map_rows_with_missing(int n_rows, int n_nodes, int n_cols, const double* data,
                           const double* weights, double* row_node, double* row_dist) {
  for (int r = 0; r < n_rows; ++r) {
    const ObservedSearch found =
        find_nearest_node_observed({data, n_rows}, r, {weights, n_nodes}, n_nodes, n_cols, 1.0);
    // An empty row is recorded as node 0 with a NaN distance and the loop goes on, unlike a row
    // that no node qualifies for.
    if (found.observed == 0 && n_cols > 0) {
      row_node[r] = 0.0;
      row_dist[r] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    // The mean is over the present cells: a reference of 8 from two cells gives 2.
    row_dist[r] = std::sqrt(found.nearest.reference / static_cast<double>(found.observed));
    row_node[r] = static_cast<double>(found.nearest.node + 1);
    // Raised after both outputs are written, so the failing row holds node 0.
    if (found.nearest.node < 0) host::raise_error_after_draws(no_nearest_unit_message);
  }
}

}  // namespace oracle
