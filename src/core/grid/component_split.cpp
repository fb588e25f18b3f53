#include "core/strict_fp.h"
#include "core/grid/component_split.h"

#include <cstddef>

#include "core/grid/directions.h"
#include "core/host_services.h"
#include "core/transient_memory.h"

namespace quillane::grid {
namespace {

// The positions around a node in angular order, each the grid neighbour of
// the next and the last of the first; `neighbour` marks those that are grid
// neighbours of the node itself.
struct Ring {
  double x[8];
  double y[8];
  bool neighbour[8];
  int count;
};

constexpr Ring hexagonal_ring{{1.0, 0.5, -0.5, -1.0, -0.5, 0.5},
                              {0.0, 0.75, 0.75, 0.0, -0.75, -0.75},
                              {true, true, true, true, true, true},
                              6};
constexpr Ring rectangular_ring{{1.0, 1.0, 0.0, -1.0, -1.0, -1.0, 0.0, 1.0},
                                {0.0, 1.0, 1.0, 1.0, 0.0, -1.0, -1.0, -1.0},
                                {true, false, true, false, true, false, true, false},
                                8};

// Whether the node's live neighbours all lie in one cyclic run of occupied
// ring positions; `occupant` holds the node at each ring position, or -1.
bool neighbours_in_one_run(const Ring& ring, const int* occupant) {
  // Start the walk just after an empty position, so that no run wraps
  // around; a ring with no empty position is one run.
  int start = -1;
  for (int k = 0; k < ring.count; ++k) {
    if (occupant[k] < 0) start = k;
  }
  if (start < 0) return true;
  int runs_with_neighbours = 0;
  bool in_run = false;
  bool run_has_neighbour = false;
  for (int step = 1; step <= ring.count; ++step) {
    const int k = (start + step) % ring.count;
    if (occupant[k] >= 0) {
      in_run = true;
      run_has_neighbour = run_has_neighbour || ring.neighbour[k];
      continue;
    }
    if (in_run && run_has_neighbour) ++runs_with_neighbours;
    in_run = false;
    run_has_neighbour = false;
  }
  if (in_run && run_has_neighbour) ++runs_with_neighbours;
  return runs_with_neighbours <= 1;
}

// Breadth-first search from `from` over the live grid without `left_out`;
// true once every node of `targets` is reached.
bool reaches_all(const PositionIndex& positions, const double* node_pos, int max_nodes,
                 Topology topology, int left_out, int from, const int* targets, int n_targets,
                 ComponentSearch& search) {
  const DirectionTable directions = directions_of(topology);
  const std::uint32_t mark = ++search.search;
  search.marks[left_out] = mark;
  search.marks[from] = mark;
  int head = 0;
  int tail = 0;
  search.queue[tail++] = from;
  int found = 0;
  for (int t = 0; t < n_targets; ++t) found += targets[t] == from;
  while (head < tail && found < n_targets) {
    const int node = search.queue[head++];
    const double x = node_pos[node];
    const double y = node_pos[node + max_nodes];
    for (int d = 0; d < directions.count; ++d) {
      const int next = positions.first_at(x + directions.x[d], y + directions.y[d]);
      if (next < 0 || search.marks[next] == mark) continue;
      search.marks[next] = mark;
      search.queue[tail++] = next;
      for (int t = 0; t < n_targets; ++t) found += targets[t] == next;
    }
  }
  return found == n_targets;
}

}  // namespace

namespace {

// Grows the scratch to the slots of `positions`.
void follow_index(ComponentSearch& search, const PositionIndex& positions) {
  const int slots = positions.slots();
  if (slots <= search.slots) return;
  const std::size_t had = static_cast<std::size_t>(search.slots);
  const std::size_t room = static_cast<std::size_t>(slots);
  search.queue = host::regrown_transient_array(search.queue, 0, room);
  search.marks = host::regrown_transient_array(search.marks, had, room, std::uint32_t{0});
  search.slots = slots;
}

}  // namespace

void prepare_component_search(ComponentSearch& search, const PositionIndex& positions) {
  search.queue = nullptr;
  search.marks = nullptr;
  search.search = 0;
  search.slots = 0;
  follow_index(search, positions);
}

bool removal_keeps_connected(const PositionIndex& positions, const double* node_pos, int max_nodes,
                             Topology topology, int node, ComponentSearch& search) {
  const Ring& ring = topology == Topology::hexagonal ? hexagonal_ring : rectangular_ring;
  const double x = node_pos[node];
  const double y = node_pos[node + max_nodes];
  int occupant[8];
  int neighbours[8];
  int n_neighbours = 0;
  for (int k = 0; k < ring.count; ++k) {
    occupant[k] = positions.first_at(x + ring.x[k], y + ring.y[k]);
    if (occupant[k] >= 0 && ring.neighbour[k]) neighbours[n_neighbours++] = occupant[k];
  }
  if (n_neighbours <= 1) return true;
  if (neighbours_in_one_run(ring, occupant)) return true;
  follow_index(search, positions);
  // The mark numbers wrap after 2^32 searches: start the marks afresh.
  if (search.search == UINT32_MAX) {
    for (int i = 0; i < search.slots; ++i) search.marks[i] = 0;
    search.search = 0;
  }
  return reaches_all(positions, node_pos, max_nodes, topology, node, neighbours[0], neighbours + 1,
                     n_neighbours - 1, search);
}

}  // namespace quillane::grid
