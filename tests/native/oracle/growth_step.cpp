#include "core/strict_fp.h"
#include "oracle/oracle.h"

#include "core/grid/directions.h"

namespace oracle {
namespace {

// Halves the best-matching node's error and raises that of the n_offsets
// entries after the head of the neighbourhood by 1 + distrib_factor.
void spread_error(const TrainerState& state, const ll_node* neighbourhood) {
  const TrainingSettings& a = *state.args;
  a.node_error[state.bmu] = a.node_error[state.bmu] * 0.5;
  const double factor = a.distrib_factor + 1.0;
  const ll_node* entry = neighbourhood->next;
  for (int k = 0; k < state.n_offsets; ++k, entry = entry->next) {
    a.node_error[entry->node_id] = a.node_error[entry->node_id] * factor;
  }
}

bool position_taken(const TrainerState& state, double x, double y) {
  const TrainingSettings& a = *state.args;
  for (int j = 0; j < state.nodes; ++j) {
    if (a.node_pos[j] == x && a.node_pos[j + a.max_nodes] == y) return true;
  }
  return false;
}

// Adds a node at every free position around the best-matching node, in
// direction order, each complete before the next direction is examined.
StepStatus spawn_nodes(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  state.grow_events += 1;
  const double bx = a.node_pos[state.bmu];
  const double by = a.node_pos[state.bmu + a.max_nodes];
  for (int d = 0; d < state.n_offsets; ++d) {
    const double cx = ax[d] + bx;
    const double cy = by + ay[d];
    if (position_taken(state, cx, cy)) continue;
    if (state.nodes >= a.growth_cap) continue;  // the cap refuses the node
    const int fresh = state.nodes;
    a.node_pos[fresh] = cx;
    a.node_pos[fresh + a.max_nodes] = cy;
    a.node_error[fresh] = 0.0;
    a.hits[fresh] = 0.0;
    const StepStatus status = set_new_node_weights(state, fresh);
    if (status != StepStatus::ok) return status;
    state.nodes += 1;
  }
  a.node_error[state.bmu] = 0.0;
  state.rate = a.learn_rate;
  return StepStatus::ok;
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
  const TrainingSettings& a = *state.args;
  if (!state.growing || !(a.node_error[state.bmu] > *a.grow_threshold)) return StepStatus::ok;
  if (state.nodes >= a.max_nodes - 5) return StepStatus::capacity_exceeded;
  if (inner_entries(neighbourhood, a.radius) > state.n_offsets) {
    spread_error(state, neighbourhood);
    return StepStatus::ok;
  }
  return spawn_nodes(state);
}

}  // namespace oracle
