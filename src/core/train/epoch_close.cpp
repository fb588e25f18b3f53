#include "core/strict_fp.h"
#include "core/train/epoch_close.h"
#include "core/train/phase.h"

#include <cmath>
#include <limits>

#include "core/grid/component_split.h"
#include "core/train/epoch_report.h"
#include "core/train/working_memory.h"

namespace quillane::train {
namespace {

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
  state.memory->positions.node_moved(last, i);
  state.nodes -= 1;
}

// Removes every live node without hits; the node moved into a freed slot is
// examined next.
void prune(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  int i = 0;
  while (i < state.nodes) {
    if (a.hits[i] > 0.0) {
      ++i;
    } else {
      remove_node(state, i);
    }
  }
}

// Removes the live nodes without hits whose removal leaves their grid
// component connected, pass after pass in slot order until a pass removes
// none: a node kept as the only bridge to a removed node's side can go in a
// later pass.
void prune_keeping_connected(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  WorkingMemory& memory = *state.memory;
  for (bool removed = true; removed;) {
    removed = false;
    int i = 0;
    while (i < state.nodes) {
      if (a.hits[i] > 0.0 ||
          !grid::removal_keeps_connected(memory.positions, a.node_pos, a.max_nodes, a.topology,
                                         i, memory.components)) {
        ++i;
      } else {
        remove_node(state, i);
        removed = true;
      }
    }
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

void close_epoch(TrainerState& state) {
  write_progress_row(state);
  if (state.growing) {
    if (state.args->pruning == Pruning::connected) {
      prune_keeping_connected(state);
    } else {
      prune(state);
    }
  }
  switch_phase(state);
  report_epoch(state, state.growing);
}

void finish(const TrainerState& state) {
  const TrainingSettings& a = *state.args;
  report_finish(state);
  *a.n_nodes = state.nodes;
  for (int j = 0; j < state.nodes; ++j) {
    if (a.hits[j] != 0.0) a.node_error[j] = a.node_error[j] / a.hits[j];
  }
}

}  // namespace quillane::train
