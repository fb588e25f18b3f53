#include "core/strict_fp.h"
#include "core/grid/grid_graph.h"

#include <cstddef>
#include <limits>

#include "core/grid/directions.h"
#include "core/grid/position_index.h"
#include "core/host_services.h"
#include "core/transient_memory.h"

namespace quillane::grid {
namespace {

// Sources whose passes run one after the other before their rows are
// written: eight doubles side by side fill a cache line of every column of
// the result, where one row alone would touch a line per cell.
constexpr int sources_per_group = 8;

// Sources between two interrupt polls, a multiple of the group: a
// breadth-first pass costs about as much as a few thousand table reads, so
// a poll every few dozen passes is rare next to the work and still frequent
// in time.
constexpr int sources_per_poll = 64;

}  // namespace

void neighbour_table(const double* node_pos, int n_nodes, Topology topology, int* neighbours) {
  const DirectionTable directions = directions_of(topology);
  PositionIndex index;
  index.build(node_pos, 0, n_nodes);
  // Filed from the last node to the first, the first node filed at a
  // position is the lowest-numbered one.
  for (int j = n_nodes - 1; j >= 0; --j) index.file(j);
  const double* x = node_pos;
  const double* y = node_pos + n_nodes;
  for (int d = 0; d < directions.count; ++d) {
    int* column = neighbours + static_cast<std::size_t>(d) * n_nodes;
    for (int i = 0; i < n_nodes; ++i) {
      const int found = index.first_at(x[i] + directions.x[d], y[i] + directions.y[d]);
      column[i] = found >= 0 ? found : no_neighbour;
    }
  }
}

void grid_steps(const int* neighbours, int n_nodes, int directions, const int* from, int n_from,
                double* steps) {
  const double unreached = std::numeric_limits<double>::infinity();
  // Per source of a group: a node's steps, -1 until the pass reaches it, and
  // the queue of the pass (each node enters once, in order of its steps).
  const std::size_t group_cells = static_cast<std::size_t>(sources_per_group) * n_nodes;
  int* reached = host::transient_array<int>(group_cells);
  int* queues = host::transient_array<int>(group_cells);
  int queued[sources_per_group];
  for (std::size_t j = 0; j < group_cells; ++j) reached[j] = -1;
  const std::size_t stride = static_cast<std::size_t>(n_from);
  for (int first = 0; first < n_from; first += sources_per_group) {
    if (first % sources_per_poll == 0) host::check_interrupt();
    const int group = n_from - first < sources_per_group ? n_from - first : sources_per_group;
    for (int g = 0; g < group; ++g) {
      int* marks = reached + static_cast<std::size_t>(g) * n_nodes;
      int* queue = queues + static_cast<std::size_t>(g) * n_nodes;
      int head = 0;
      int tail = 0;
      queue[tail++] = from[first + g];
      marks[from[first + g]] = 0;
      while (head < tail) {
        const int node = queue[head++];
        const int next_steps = marks[node] + 1;
        for (int d = 0; d < directions; ++d) {
          const int neighbour = neighbours[node + static_cast<std::size_t>(d) * n_nodes];
          if (neighbour != no_neighbour && marks[neighbour] < 0) {
            marks[neighbour] = next_steps;
            queue[tail++] = neighbour;
          }
        }
      }
      queued[g] = tail;
    }
    // The group's rows lie side by side in every column, so the columns are
    // written one after the other.
    for (int j = 0; j < n_nodes; ++j) {
      double* cells = steps + first + j * stride;
      for (int g = 0; g < group; ++g) {
        const int k = reached[static_cast<std::size_t>(g) * n_nodes + j];
        cells[g] = k >= 0 ? static_cast<double>(k) : unreached;
      }
    }
    // Every node a pass reached is in its queue: clear those marks only.
    for (int g = 0; g < group; ++g) {
      int* marks = reached + static_cast<std::size_t>(g) * n_nodes;
      const int* queue = queues + static_cast<std::size_t>(g) * n_nodes;
      for (int q = 0; q < queued[g]; ++q) marks[queue[q]] = -1;
    }
  }
}

}  // namespace quillane::grid
