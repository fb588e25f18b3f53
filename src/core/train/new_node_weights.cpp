#include "core/strict_fp.h"
#include "core/train/new_node_weights.h"

#include <limits>

#include "core/grid/directions.h"
#include "core/train/working_memory.h"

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

}  // namespace

void set_new_node_weights(const TrainerState& state, int fresh) {
  const TrainingSettings& a = *state.args;
  const NodeMatrix data{a.weights, a.n_cols};
  const NodeMatrix response{a.response.weights, a.response.cols};

  // The new node is filed already, so the searches see nodes 0 .. fresh.
  WorkingMemory& memory = *state.memory;
  ll_node* around_new = neighbours_of_node(memory, fresh);
  if (around_new != nullptr && around_new->next != nullptr) {
    const int first = around_new->node_id;
    const int second = around_new->next->node_id;
    mean_of_two(data, a.max_nodes, fresh, first, second);
    mean_of_two(response, a.max_nodes, fresh, first, second);
    memory.pool.release(around_new);
    return;
  }
  memory.pool.release(around_new);

  ll_node* around_bmu = neighbours_of_node(memory, state.bmu);
  around_bmu = remove_node(memory.pool, around_bmu, fresh);
  if (around_bmu != nullptr) {
    const int reference =
        reference_node(a.node_pos, a.max_nodes, state.n_offsets, around_bmu, fresh);
    extrapolate(data, a.max_nodes, fresh, state.bmu, reference);
    extrapolate(response, a.max_nodes, fresh, state.bmu, reference);
  } else {
    midpoint(data, a.max_nodes, fresh, state.nodes);
    midpoint(response, a.max_nodes, fresh, state.nodes);
  }
  memory.pool.release(around_bmu);
}

}  // namespace quillane::train
