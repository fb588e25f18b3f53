/*
 * Takes the rows in order on the calling thread, searches the nodes for each and writes a 1-based
 * node number and a root mean squared distance. Ties draw from the host's random stream inside the
 * search, so the row order fixes which row gets which draw. The variant for missing cells chooses
 * its search row by row and keeps no hits.
 */
#include "core/strict_fp.h"
#include "core/map/mapping.h"

#include <cmath>
#include <limits>

#include "core/host_services.h"
#include "core/map/nearest_node.h"

namespace quillane::map {

void map_rows(int n_rows, int n_nodes, int n_cols, const double* data, const double* weights,
              double* row_node, double* row_dist, double* hits, DistanceKernel kernel,
              int poll_every) {
  const DistanceKernel usable = usable_kernel(kernel);
  for (int r = 0; r < n_rows; ++r) {
    if (poll_every > 0 && r % poll_every == 0) host::check_interrupt();
    const NearestNode nearest =
        find_nearest_node({data, n_rows}, r, {weights, n_nodes}, n_nodes, n_cols, 1.0, usable);
    row_dist[r] = std::sqrt(nearest.reference / static_cast<double>(n_cols));
    row_node[r] = static_cast<double>(nearest.node + 1);
    // Node -1 would index before hits, so this test must precede the count. The row's outputs
    // already hold 0 and infinity.
    if (nearest.node < 0) host::raise_error_after_draws(no_nearest_unit_message);
    hits[nearest.node] += 1.0;
  }
}

void map_rows_with_missing(int n_rows, int n_nodes, int n_cols, const double* data,
                           const double* weights, double* row_node, double* row_dist,
                           DistanceKernel kernel, int poll_every) {
  const DistanceKernel usable = usable_kernel(kernel);
  const MatrixRows rows{data, n_rows};
  const MatrixRows nodes{weights, n_nodes};
  for (int r = 0; r < n_rows; ++r) {
    if (poll_every > 0 && r % poll_every == 0) host::check_interrupt();
    const int observed = observed_columns(rows, r, n_cols);
    // With n_cols 0 a row counts as complete and is searched; a blank row skips the search.
    if (observed == 0 && n_cols > 0) {
      row_node[r] = 0.0;
      row_dist[r] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const NearestNode nearest =
        observed < n_cols ? find_nearest_node_masked(rows, r, nodes, n_nodes, n_cols, 1.0)
                          : find_nearest_node(rows, r, nodes, n_nodes, n_cols, 1.0, usable);
    // Differences 3 and 4 on two observed columns give sqrt(25 / 2), about 3.54.
    row_dist[r] = std::sqrt(nearest.reference / static_cast<double>(observed));
    row_node[r] = static_cast<double>(nearest.node + 1);
    if (nearest.node < 0) host::raise_error_after_draws(no_nearest_unit_message);
  }
}

}  // namespace quillane::map
