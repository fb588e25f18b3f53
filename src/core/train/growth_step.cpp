#include "core/strict_fp.h"
#include "core/train/growth_step.h"

#include <limits>

#include "core/grid/directions.h"
#include "core/train/neighbourhood.h"

namespace quillane::train {
namespace {

// One weight matrix of the nodes (data or response) with its column count.
struct NodeMatrix {
  double* values;
  int cols;
};

void mean_of_two(NodeMatrix m, int max_nodes, int fresh, int a, int b) {
  for (int c = 0; c < m.cols; ++c) {
    const int at = c * max_nodes;
    m.values[fresh + at] = (m.values[a + at] + m.values[b + at]) * 0.5;
  }
}

void extrapolate(NodeMatrix m, int max_nodes, int fresh, int bmu, int reference) {
  for (int c = 0; c < m.cols; ++c) {
    const int at = c * max_nodes;
    const double w_bmu = m.values[bmu + at];
    m.values[fresh + at] = w_bmu - (m.values[reference + at] - w_bmu);
  }
}

// Midpoint of each column's range over nodes 0 .. nodes - 1; NaN values are
// passed over, and an all-NaN column gives NaN.
void midpoint(NodeMatrix m, int max_nodes, int fresh, int nodes) {
  for (int c = 0; c < m.cols; ++c) {
    const int at = c * max_nodes;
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

// Adds a node at every free position around the best-matching node, in
// direction order, each complete before the next direction is examined, for
// as long as the node count is below the growth cap.
void spawn_nodes(TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  state.grow_events += 1;
  const double bx = settings.node_pos[state.bmu];
  const double by = settings.node_pos[state.bmu + settings.max_nodes];
  for (int d = 0; d < state.n_offsets && state.nodes < settings.growth_cap; ++d) {
    const double cx = ax[d] + bx;
    const double cy = by + ay[d];
    if (position_taken(state, cx, cy)) continue;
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

// Entries of the neighbourhood whose adrate reaches radius / (radius + 1):
// the head and, for a whole-number radius, the first ring.
int inner_entries(const ll_node* neighbourhood, double radius) {
  const double inner = radius / (radius + 1.0);
  int count = 0;
  for (const ll_node* entry = neighbourhood; entry != nullptr; entry = entry->next) {
    if (entry->adrate >= inner) ++count;
  }
  return count;
}

}  // namespace

StepStatus grow(TrainerState& state, const ll_node* neighbourhood) {
  const TrainingSettings& settings = *state.settings;
  if (!state.growing || !(settings.node_error[state.bmu] > *settings.grow_threshold))
    return StepStatus::ok;
  if (state.nodes >= settings.max_nodes - 5) return StepStatus::capacity_exceeded;
  if (inner_entries(neighbourhood, settings.radius) > state.n_offsets) {
    spread_error(state, neighbourhood);
    return StepStatus::ok;
  }
  spawn_nodes(state);
  return StepStatus::ok;
}

}  // namespace quillane::train
