#include "core/strict_fp.h"
#include "oracle/oracle.h"

#include <cmath>
#include <limits>

#include "core/host_services.h"
#include "core/transient_memory.h"

namespace oracle {
namespace {

constexpr int smoothing_phase = 2;
constexpr int look_back = 5;

void write_progress_row(const TrainerState& state) {
  const TrainingSettings& a = *state.args;
  double* row = a.progress + state.epoch;
  const int ld = a.progress_rows;
  row[0] = static_cast<double>(state.epoch + 1);
  row[ld] = static_cast<double>(state.phase);
  row[2 * ld] = std::sqrt(state.epoch_dist_sum / static_cast<double>(a.n_cols)) /
                static_cast<double>(a.n_rows);
  row[3 * ld] = static_cast<double>(state.nodes);
  row[4 * ld] = static_cast<double>(state.grow_events);
}

// Moves `cols` columns of node `from` into slot `to` and marks `from` free.
void move_row(double* matrix, int max_nodes, int cols, int to, int from) {
  const double free_slot = std::numeric_limits<double>::quiet_NaN();
  for (int c = 0; c < cols; ++c) {
    matrix[to + c * max_nodes] = matrix[from + c * max_nodes];
    matrix[from + c * max_nodes] = free_slot;
  }
}

// Removes live node i by moving the highest live node into its slot.
void remove_node(TrainerState& state, int i) {
  const TrainingSettings& a = *state.args;
  const int last = state.nodes - 1;
  a.hits[i] = a.hits[last];
  a.hits[last] = 0.0;
  a.node_error[i] = a.node_error[last];
  move_row(a.node_pos, a.max_nodes, 2, i, last);
  move_row(a.weights, a.max_nodes, a.n_cols, i, last);
  move_row(a.response.weights, a.max_nodes, a.response.cols, i, last);
  state.nodes -= 1;
}

// Removes every live node without hits; the node moved into a freed slot is
// examined next. Under connected pruning a node stays where its removal
// would split its grid component, and passes in slot order repeat until one
// removes nothing.
void prune(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  const bool connected = a.pruning == quillane::train::Pruning::connected;
  for (bool removed = true; removed;) {
    removed = false;
    int i = 0;
    while (i < state.nodes) {
      if (a.hits[i] > 0.0 || (connected && !removal_keeps_connected(state, i))) {
        ++i;
        continue;
      }
      remove_node(state, i);
      removed = true;
    }
    if (!connected) break;
  }
}

// Smoothing starts once growth has gained no nodes over four epochs, and at
// the latest from the middle of the run.
void switch_phase(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  const double* node_counts = a.progress + 3 * a.progress_rows;
  if (state.epoch >= look_back &&
      node_counts[state.epoch - look_back] >= node_counts[state.epoch - 1]) {
    state.phase = smoothing_phase;
  } else if (state.epoch >= a.epochs / 2) {
    state.phase = smoothing_phase;
  }
}

}  // namespace

void prepare_connected_pruning(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  if (a.pruning != quillane::train::Pruning::connected) return;
  const std::size_t slots = a.max_nodes > 0 ? static_cast<std::size_t>(a.max_nodes) : 0;
  state.queue = host::transient_array<int>(slots);
  state.reached = host::transient_array<bool>(slots);
}

// A breadth-first search over the live nodes without `node`, from its first
// live grid neighbour, each step scanning every node for the grid
// neighbours of the one at hand; the removal keeps the component whole when
// the search reaches every live grid neighbour of `node`.
bool removal_keeps_connected(const TrainerState& state, int node) {
  const TrainingSettings& a = *state.args;
  int first = -1;
  int neighbours = 0;
  for (int j = 0; j < state.nodes; ++j) {
    if (j == node || !adjacent(a.node_pos, a.max_nodes, node, j, state.n_offsets)) continue;
    if (first < 0) first = j;
    ++neighbours;
  }
  if (neighbours <= 1) return true;
  for (int j = 0; j < state.nodes; ++j) state.reached[j] = false;
  state.reached[node] = true;  // left out
  state.reached[first] = true;
  int head = 0;
  int tail = 0;
  state.queue[tail++] = first;
  while (head < tail) {
    const int at = state.queue[head++];
    for (int j = 0; j < state.nodes; ++j) {
      if (state.reached[j] || !adjacent(a.node_pos, a.max_nodes, at, j, state.n_offsets)) {
        continue;
      }
      state.reached[j] = true;
      state.queue[tail++] = j;
    }
  }
  for (int j = 0; j < state.nodes; ++j) {
    if (j != node && !state.reached[j] &&
        adjacent(a.node_pos, a.max_nodes, node, j, state.n_offsets)) {
      return false;
    }
  }
  return true;
}

void close_epoch(TrainerState& state) {
  write_progress_row(state);
  if (state.growing) prune(state);
  switch_phase(state);
  host::print(".");
}

void finish(const TrainerState& state) {
  const TrainingSettings& a = *state.args;
  host::print("\n");
  *a.n_nodes = state.nodes;
  for (int j = 0; j < state.nodes; ++j) {
    if (a.hits[j] != 0.0) a.node_error[j] = a.node_error[j] / a.hits[j];
  }
}

}  // namespace oracle
