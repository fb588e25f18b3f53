/*
 * Runs the nearest-node search row by row at unit scale, adding to the caller's hits without
 * clearing them.
 */
#include "core/strict_fp.h"
#include "core/map/map_data.h"

#include <cmath>

#include "core/host_services.h"
#include "core/map/nearest_node.h"

namespace quillane::map {

void map_rows(int n_rows, int n_nodes, int n_cols, const double* data, const double* weights,
              double* row_node, double* row_dist, double* hits, int poll_every) {
  for (int r = 0; r < n_rows; ++r) {
    // Testing poll_every first keeps a zero from reaching the modulo.
    if (poll_every > 0 && r % poll_every == 0) host::check_interrupt();
    const NearestNode nearest =
        find_nearest_node({data, n_rows}, r, {weights, n_nodes}, n_nodes, n_cols, 1.0);
    row_dist[r] = std::sqrt(nearest.reference / static_cast<double>(n_cols));
    row_node[r] = static_cast<double>(nearest.node + 1);
    // Must come before the hits update, where node -1 would index ahead of the array.
    if (nearest.node < 0) host::raise_error_after_draws(no_nearest_unit_message);
    hits[nearest.node] += 1.0;
  }
}

}  // namespace quillane::map
