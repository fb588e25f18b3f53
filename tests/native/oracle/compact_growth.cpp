#include "core/strict_fp.h"
#include "oracle/compact_growth.h"

#include "core/grid/directions.h"

namespace oracle {
namespace {

// Whether some live node stands at (x, y): a scan of the whole node list.
bool live_at(const double* node_pos, int n_nodes, int max_nodes, double x, double y) {
  for (int k = 0; k < n_nodes; ++k) {
    if (node_pos[k] == x && node_pos[k + max_nodes] == y) return true;
  }
  return false;
}

}  // namespace

std::vector<bool> spawn_directions(const double* node_pos, int n_nodes, int max_nodes, int bmu,
                                   int n_offsets, bool fill_bays) {
  const double bx = node_pos[bmu];
  const double by = node_pos[bmu + max_nodes];
  std::vector<bool> free(n_offsets), bay(n_offsets);
  bool any_bay = false;
  for (int d = 0; d < n_offsets; ++d) {
    const double cx = ax[d] + bx;
    const double cy = by + ay[d];
    free[d] = !live_at(node_pos, n_nodes, max_nodes, cx, cy);
    int around = 0;
    for (int e = 0; e < n_offsets; ++e) {
      if (live_at(node_pos, n_nodes, max_nodes, ax[e] + cx, cy + ay[e])) ++around;
    }
    bay[d] = free[d] && around >= 2;
    if (bay[d]) any_bay = true;
  }
  return fill_bays && any_bay ? bay : free;
}

double compact_smoothing_radius(int epochs, int epoch, double radius, double start, double floor) {
  const double from = start > 0.0 ? start : radius;
  const double falling = (static_cast<double>(epochs - epoch) * from) / static_cast<double>(epochs);
  return falling < floor ? floor : falling;
}

}  // namespace oracle
