#include "core/strict_fp.h"
#include "core/train/growth_step.h"

#include <cstdint>
#include <limits>

#include "core/column_major.h"
#include "core/grid/directions.h"
#include "core/train/neighbourhood.h"
#include "core/train/schedules.h"

namespace quillane::train {
namespace {

// One weight matrix of the nodes (data or response) with its column count.
struct NodeMatrix {
  double* values;
  int cols;
};

void mean_of_two(NodeMatrix m, int max_nodes, int fresh, int a, int b) {
  for (int c = 0; c < m.cols; ++c) {
    const std::ptrdiff_t at = cell_index(0, c, max_nodes);
    m.values[fresh + at] = (m.values[a + at] + m.values[b + at]) * 0.5;
  }
}

void extrapolate(NodeMatrix m, int max_nodes, int fresh, int bmu, int reference) {
  for (int c = 0; c < m.cols; ++c) {
    const std::ptrdiff_t at = cell_index(0, c, max_nodes);
    const double w_bmu = m.values[bmu + at];
    m.values[fresh + at] = w_bmu - (m.values[reference + at] - w_bmu);
  }
}

// Midpoint of each column's range over nodes 0 .. nodes - 1; NaN values are
// passed over, and an all-NaN column gives NaN.
void midpoint(NodeMatrix m, int max_nodes, int fresh, int nodes) {
  for (int c = 0; c < m.cols; ++c) {
    const std::ptrdiff_t at = cell_index(0, c, max_nodes);
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    for (int j = 0; j < nodes; ++j) {
      const double w = m.values[j + at];
      if (w < minimum) minimum = w;
      if (w > maximum) maximum = w;
    }
    m.values[fresh + at] = (maximum + minimum) * 0.5;
  }
}

// Unlinks the first entry naming node_id, if any, and releases it.
ll_node* remove_node(grid::NodePool& pool, ll_node* list, int node_id) {
  for (ll_node** link = &list; *link != nullptr; link = &(*link)->next) {
    if ((*link)->node_id == node_id) {
      ll_node* gone = *link;
      *link = gone->next;
      gone->next = nullptr;
      pool.release(gone);
      break;
    }
  }
  return list;
}

// The entry of `candidates` that stands two steps from `fresh` in one
// direction, the last such in list order; else the first entry.
int reference_node(const double* node_pos, int max_nodes, int n_offsets, const ll_node* candidates,
                   int fresh) {
  int reference = candidates->node_id;
  const double fx = node_pos[fresh];
  const double fy = node_pos[fresh + max_nodes];
  for (const ll_node* p = candidates; p != nullptr; p = p->next) {
    const double px = node_pos[p->node_id];
    const double py = node_pos[p->node_id + max_nodes];
    for (int d = 0; d < n_offsets; ++d) {
      if (px == (ax[d] + ax[d]) + fx && py == (ay[d] + ay[d]) + fy) reference = p->node_id;
    }
  }
  return reference;
}

// Fills the data and response rows of node `fresh` (slot state.nodes, already
// placed on the grid) from its neighbours: the mean of its two neighbours
// with the highest indices; else extrapolated from the best-matching node
// away from the node opposite the new one (or its highest other neighbour);
// else, for a best-matching node without neighbours, the midpoint of the
// range of every column over the live nodes.
void set_new_node_weights(const TrainerState& state, int fresh) {
  const TrainingSettings& settings = *state.settings;
  const NodeMatrix data{settings.weights, settings.n_cols};
  const NodeMatrix response{settings.response.weights, settings.response.cols};

  // The new node is filed already, so the searches see nodes 0 .. fresh.
  WorkingMemory& memory = *state.memory;
  ll_node* around_new = neighbours_of_node(memory, fresh);
  if (around_new != nullptr && around_new->next != nullptr) {
    const int first = around_new->node_id;
    const int second = around_new->next->node_id;
    mean_of_two(data, settings.max_nodes, fresh, first, second);
    mean_of_two(response, settings.max_nodes, fresh, first, second);
    memory.pool.release(around_new);
    return;
  }
  memory.pool.release(around_new);

  ll_node* around_bmu = neighbours_of_node(memory, state.bmu);
  around_bmu = remove_node(memory.pool, around_bmu, fresh);
  if (around_bmu != nullptr) {
    const int reference =
        reference_node(settings.node_pos, settings.max_nodes, state.n_offsets, around_bmu, fresh);
    extrapolate(data, settings.max_nodes, fresh, state.bmu, reference);
    extrapolate(response, settings.max_nodes, fresh, state.bmu, reference);
  } else {
    midpoint(data, settings.max_nodes, fresh, state.nodes);
    midpoint(response, settings.max_nodes, fresh, state.nodes);
  }
  memory.pool.release(around_bmu);
}

// Halves the best-matching node's error and raises that of the n_offsets
// entries after the head of the neighbourhood by 1 + distrib_factor.
void spread_error(const TrainerState& state, const ll_node* neighbourhood) {
  const TrainingSettings& settings = *state.settings;
  settings.node_error[state.bmu] = settings.node_error[state.bmu] * 0.5;
  const double factor = settings.distrib_factor + 1.0;
  const ll_node* entry = neighbourhood->next;
  for (int k = 0; k < state.n_offsets; ++k, entry = entry->next) {
    settings.node_error[entry->node_id] = settings.node_error[entry->node_id] * factor;
  }
}

// Some live node stands exactly at (x, y).
bool position_taken(const TrainerState& state, double x, double y) {
  return state.memory->positions.first_at(x, y) >= 0;
}

// Live nodes at the grid positions next to (x, y).
int live_neighbours(const TrainerState& state, double x, double y) {
  int count = 0;
  for (int d = 0; d < state.n_offsets; ++d) {
    if (position_taken(state, ax[d] + x, y + ay[d])) ++count;
  }
  return count;
}

// The free positions around the best-matching node (bx, by) that get a new
// node, one flag per direction: all of them; with fill_bays, those that
// touch a live node besides the best-matching one, when there are any. Taken
// on the grid before the step, so the order of spawning does not matter.
void spawn_directions(const TrainerState& state, double bx, double by, bool* chosen) {
  bool any_bay = false;
  for (int d = 0; d < state.n_offsets; ++d) {
    const double cx = ax[d] + bx;
    const double cy = by + ay[d];
    chosen[d] = !position_taken(state, cx, cy);
    if (chosen[d] && state.settings->fill_bays && live_neighbours(state, cx, cy) >= 2) {
      any_bay = true;
    }
  }
  if (!any_bay) return;
  for (int d = 0; d < state.n_offsets; ++d) {
    if (chosen[d]) chosen[d] = live_neighbours(state, ax[d] + bx, by + ay[d]) >= 2;
  }
}

// Adds a node at every free position around the best-matching node that
// spawn_directions() chooses, in direction order, each complete before the
// next direction is examined, for as long as the node count is below the
// growth cap.
void spawn_nodes(TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  state.grow_events += 1;
  const double bx = settings.node_pos[state.bmu];
  const double by = settings.node_pos[state.bmu + settings.max_nodes];
  bool chosen[grid::max_directions];
  spawn_directions(state, bx, by, chosen);
  for (int d = 0; d < state.n_offsets && state.nodes < settings.growth_cap; ++d) {
    const double cx = ax[d] + bx;
    const double cy = by + ay[d];
    if (!chosen[d] || position_taken(state, cx, cy)) continue;
    const int fresh = state.nodes;
    settings.node_pos[fresh] = cx;
    settings.node_pos[fresh + settings.max_nodes] = cy;
    state.memory->positions.file(fresh);
    settings.node_error[fresh] = 0.0;
    settings.hits[fresh] = 0.0;
    set_new_node_weights(state, fresh);
    state.nodes += 1;
  }
  settings.node_error[state.bmu] = 0.0;
  state.rate = settings.learn_rate;
}

// The same on the counted neighbourhood, whose first ring has
// `first_ring` nodes: the n_offsets entries after the list's head are the
// last n_offsets of them (growth_step.h tells why the ring has that many).
void spread_error(const TrainerState& state, CountedNeighbourhood neighbourhood,
                  int first_ring) {
  const TrainingSettings& settings = *state.settings;
  settings.node_error[state.bmu] = settings.node_error[state.bmu] * 0.5;
  const double factor = settings.distrib_factor + 1.0;
  const int first = first_ring >= state.n_offsets ? 1 + first_ring - state.n_offsets : 1;
  for (int e = first; e <= first_ring; ++e) {
    const int node = neighbourhood.entries[e].node;
    settings.node_error[node] = settings.node_error[node] * factor;
  }
}

// The adrate that an entry needs to count as inner: radius / (radius + 1),
// which the head and, for a whole-number radius, the first ring reach.
double inner_adrate(double radius) { return radius / (radius + 1.0); }

// Entries of the neighbourhood whose adrate reaches the inner adrate.
int inner_entries(const ll_node* neighbourhood, double radius) {
  const double inner = inner_adrate(radius);
  int count = 0;
  for (const ll_node* entry = neighbourhood; entry != nullptr; entry = entry->next) {
    if (entry->adrate >= inner) ++count;
  }
  return count;
}

// The same count from the counted neighbourhood, each node counted once per
// path; it stops once past `enough`, which is all the step asks.
std::uint64_t inner_entries(const TrainerState& state, CountedNeighbourhood neighbourhood,
                            std::uint64_t enough) {
  const double inner = inner_adrate(state.settings->radius);
  const int rings = ring_count(state.cur_radius);
  std::uint64_t count = 0;
  for (int e = 0; e < neighbourhood.count && count <= enough; ++e) {
    const PathCount& entry = neighbourhood.entries[e];
    if (ring_adrate(rings, entry.ring, state.cur_radius) >= inner) {
      count += entry.paths <= enough ? entry.paths : enough + 1;
    }
  }
  return count;
}

// The step's test: a growing epoch and the best-matching node's error above
// the threshold.
bool growth_due(const TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  return state.growing && settings.node_error[state.bmu] > *settings.grow_threshold;
}

// No room left for a full ring of new nodes.
bool capacity_reached(const TrainerState& state) {
  return state.nodes >= state.settings->max_nodes - 5;
}

}  // namespace

StepStatus grow(TrainerState& state, const ll_node* neighbourhood) {
  if (!growth_due(state)) return StepStatus::ok;
  if (capacity_reached(state)) return StepStatus::capacity_exceeded;
  if (inner_entries(neighbourhood, state.settings->radius) > state.n_offsets) {
    spread_error(state, neighbourhood);
    return StepStatus::ok;
  }
  spawn_nodes(state);
  return StepStatus::ok;
}

StepStatus grow(TrainerState& state, CountedNeighbourhood neighbourhood) {
  if (!growth_due(state)) return StepStatus::ok;
  if (capacity_reached(state)) return StepStatus::capacity_exceeded;
  const std::uint64_t offsets = static_cast<std::uint64_t>(state.n_offsets);
  if (inner_entries(state, neighbourhood, offsets) > offsets) {
    int first_ring = 0;
    while (first_ring + 1 < neighbourhood.count && neighbourhood.entries[first_ring + 1].ring == 1) {
      ++first_ring;
    }
    spread_error(state, neighbourhood, first_ring);
    return StepStatus::ok;
  }
  spawn_nodes(state);
  return StepStatus::ok;
}

}  // namespace quillane::train
