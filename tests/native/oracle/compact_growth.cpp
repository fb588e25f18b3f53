/*
 * Works out three growth rules by plain scans: which nodes border pruning leaves, in which
 * directions a node may spawn, and how large the radius is in an epoch. border_pruned finds
 * neighbours with slot_at, asks stays_connected before it removes a node, and changes only its own
 * copies of the arguments. The positions vectors hold x, y pairs, while node_pos holds the x
 * values first and the y values from max_nodes on.
 */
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

// Slot of the node at (x, y) among the first `n` pairs of `positions`, or -1.
int slot_at(const std::vector<double>& positions, int n, double x, double y) {
  for (int k = 0; k < n; ++k) {
    if (positions[2 * k] == x && positions[2 * k + 1] == y) return k;
  }
  return -1;
}

// Whether the grid neighbours of node `gone` all still reach one another
// once it is removed: a breadth-first search over the other nodes.
bool stays_connected(const std::vector<double>& positions, int n, int gone, int n_offsets) {
  std::vector<int> around;
  for (int d = 0; d < n_offsets; ++d) {
    const int k = slot_at(positions, n, ax[d] + positions[2 * gone],
                          positions[2 * gone + 1] + ay[d]);
    if (k >= 0) around.push_back(k);
  }
  if (around.size() < 2) return true;
  std::vector<bool> seen(n, false);
  // Marked as seen in advance so that no path runs through the removed node. The order in which
  // the queue is emptied does not matter, as only reachability is asked.
  seen[gone] = true;
  seen[around[0]] = true;
  std::vector<int> queue{around[0]};
  while (!queue.empty()) {
    const int k = queue.back();
    queue.pop_back();
    for (int d = 0; d < n_offsets; ++d) {
      const int j = slot_at(positions, n, ax[d] + positions[2 * k], positions[2 * k + 1] + ay[d]);
      if (j >= 0 && !seen[j]) {
        seen[j] = true;
        queue.push_back(j);
      }
    }
  }
  for (const int k : around) {
    if (!seen[k]) return false;
  }
  return true;
}

}  // namespace

std::vector<double> border_pruned(std::vector<double> positions, std::vector<bool> won,
                                  int n_offsets) {
  int n = static_cast<int>(won.size());
  // Passes repeat until one removes nothing, since a removal lowers the taken count of its
  // neighbours and may let them go too.
  for (bool removed = true; removed;) {
    removed = false;
    int i = 0;
    while (i < n) {
      int taken = 0;
      for (int d = 0; d < n_offsets; ++d) {
        if (slot_at(positions, n, ax[d] + positions[2 * i], positions[2 * i + 1] + ay[d]) >= 0) {
          ++taken;
        }
      }
      // With 6 offsets, a node with 3 taken neighbours may go, but one with 4 stays.
      if (won[i] || 2 * taken > n_offsets || !stays_connected(positions, n, i, n_offsets)) {
        ++i;
        continue;
      }
      // The last node fills the gap and i stays put, so the moved node is tested next.
      const int last = n - 1;
      positions[2 * i] = positions[2 * last];
      positions[2 * i + 1] = positions[2 * last + 1];
      won[i] = won[last];
      n = last;
      removed = true;
    }
  }
  positions.resize(2 * static_cast<std::size_t>(n));
  return positions;
}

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
    // A bay is a free place with at least two live neighbours. When fill_bays is set and a bay
    // exists, the other free directions are dropped.
    bay[d] = free[d] && around >= 2;
    if (bay[d]) any_bay = true;
  }
  return fill_bays && any_bay ? bay : free;
}

double compact_smoothing_radius(int epochs, int epoch, double radius, double start, double floor) {
  const double from = start > 0.0 ? start : radius;
  // With 4 epochs falling from 3.0, epoch 1 gives 3 * 3.0 / 4 = 2.25. The count of epochs must be
  // above 0.
  const double falling = (static_cast<double>(epochs - epoch) * from) / static_cast<double>(epochs);
  return falling < floor ? floor : falling;
}

}  // namespace oracle
