#include "core/strict_fp.h"
#include "core/train/epoch_close.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/column_major.h"
#include "core/grid/component_split.h"
#include "core/grid/directions.h"
#include "core/host_services.h"
#include "core/train/neighbourhood.h"

namespace quillane::train {
namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A duration as "12.3 s", "4 min 05 s" or "2 h 03 min".
void format_duration(double seconds, char* text, std::size_t size) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds < 60.0) {
    std::snprintf(text, size, "%.1f s", seconds);
    return;
  }
  const long whole = static_cast<long>(seconds);
  if (whole < 3600) {
    std::snprintf(text, size, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, size, "%ld h %02ld min", whole / 3600, (whole % 3600) / 60);
  }
}

// The epoch's root mean squared distance per column, on the plain scale.
double epoch_rms_distance(const TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  const double mean_square = state.epoch_dist_sum / static_cast<double>(settings.n_cols) /
                             static_cast<double>(settings.n_rows);
  return plain_error(std::sqrt(mean_square), settings.distance_scale);
}

// The text of one epoch's report, without a line end; returns its length.
int epoch_text(const TrainerState& state, bool grew, char* text, std::size_t size) {
  const TrainingSettings& settings = *state.settings;
  const double elapsed = static_cast<double>(now_ns() - state.started_ns) * 1e-9;
  const int done = state.epoch + 1;
  const double left =
      elapsed / static_cast<double>(done) * static_cast<double>(settings.epochs - done);
  char elapsed_text[32];
  char left_text[32];
  format_duration(elapsed, elapsed_text, sizeof elapsed_text);
  format_duration(left, left_text, sizeof left_text);
  const int length = std::snprintf(
      text, size, "epoch %d of %d, %s, %d %s, error %.4g, %s elapsed, %s left", done,
      settings.epochs, grew ? "growing" : "smoothing", state.nodes,
      state.nodes == 1 ? "node" : "nodes", epoch_rms_distance(state), elapsed_text, left_text);
  return length < 0 ? 0 : length;
}

// At the end of each epoch close: `grew` tells whether the epoch was a
// growing one.
void report_epoch(TrainerState& state, bool grew) {
  char text[200];
  switch (state.settings->report) {
    case EpochReport::dots:
      host::print(".");
      break;
    case EpochReport::silent:
      break;
    case EpochReport::status_line: {
      // Spaces cover what is left of a longer line before.
      const int length = epoch_text(state, grew, text, sizeof text);
      const int pad = state.report_width > length ? state.report_width - length : 0;
      state.report_width = length;
      host::print("\r%s%*s", text, pad, "");
      break;
    }
    case EpochReport::epoch_lines:
      epoch_text(state, grew, text, sizeof text);
      host::print("%s\n", text);
      break;
    case EpochReport::host: {
      const TrainingSettings& settings = *state.settings;
      const double grown = settings.progress[3 * settings.progress_rows + state.epoch];
      const host::EpochProgress progress{
          state.epoch + 1, settings.epochs, grew, static_cast<int>(grown), state.nodes,
          epoch_rms_distance(state), static_cast<double>(now_ns() - state.started_ns) * 1e-9};
      host::report_progress(progress);
      break;
    }
  }
}

// At the finish.
void report_finish(const TrainerState& state) {
  const EpochReport report = state.settings->report;
  // The status line ends only once the run has printed one.
  if (report == EpochReport::dots ||
      (report == EpochReport::status_line && state.report_width > 0)) {
    host::print("\n");
  }
}

constexpr int look_back = 5;

void write_progress_row(const TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  double* row = settings.progress + state.epoch;
  const int ld = settings.progress_rows;
  row[0] = static_cast<double>(state.epoch + 1);
  row[ld] = static_cast<double>(state.phase);
  row[2 * ld] = std::sqrt(state.epoch_dist_sum / static_cast<double>(settings.n_cols)) /
                static_cast<double>(settings.n_rows);
  row[3 * ld] = static_cast<double>(state.nodes);
  row[4 * ld] = static_cast<double>(state.grow_events);
}

// Moves `cols` columns of node `from` into slot `to` and marks `from` free.
void move_row(double* matrix, int max_nodes, int cols, int to, int from) {
  const double free_slot = std::numeric_limits<double>::quiet_NaN();
  for (int c = 0; c < cols; ++c) {
    matrix[cell_index(to, c, max_nodes)] = matrix[cell_index(from, c, max_nodes)];
    matrix[cell_index(from, c, max_nodes)] = free_slot;
  }
}

// Removes live node i by moving the highest live node into its slot.
void remove_node(TrainerState& state, int i) {
  const TrainingSettings& settings = *state.settings;
  const int last = state.nodes - 1;
  settings.hits[i] = settings.hits[last];
  settings.hits[last] = 0.0;
  settings.node_error[i] = settings.node_error[last];
  move_row(settings.node_pos, settings.max_nodes, 2, i, last);
  move_row(settings.weights, settings.max_nodes, settings.n_cols, i, last);
  move_row(settings.response.weights, settings.max_nodes, settings.response.cols, i, last);
  state.memory->positions.node_moved(last, i);
  state.nodes -= 1;
}

// Removes every live node without hits; the node moved into a freed slot is
// examined next.
void prune(TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  int i = 0;
  while (i < state.nodes) {
    if (settings.hits[i] > 0.0) {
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
// Whether node i has more than half of its grid positions taken: a node of
// the map's interior rather than of its border.
bool inside_map(const TrainerState& state, int i) {
  const TrainingSettings& settings = *state.settings;
  const double x = settings.node_pos[i];
  const double y = settings.node_pos[i + settings.max_nodes];
  int taken = 0;
  for (int d = 0; d < state.n_offsets; ++d) {
    if (state.memory->positions.first_at(ax[d] + x, y + ay[d]) >= 0) ++taken;
  }
  return 2 * taken > state.n_offsets;
}

void prune_keeping_connected(TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  WorkingMemory& memory = *state.memory;
  const bool border_only = settings.pruning == Pruning::border;
  for (bool removed = true; removed;) {
    removed = false;
    int i = 0;
    while (i < state.nodes) {
      if (settings.hits[i] > 0.0 || (border_only && inside_map(state, i)) ||
          !grid::removal_keeps_connected(memory.positions, settings.node_pos, settings.max_nodes,
                                         settings.topology, i, memory.components)) {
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
  const TrainingSettings& settings = *state.settings;
  const double* node_counts = settings.progress + 3 * settings.progress_rows;
  if (state.epoch >= look_back &&
      node_counts[state.epoch - look_back] >= node_counts[state.epoch - 1]) {
    state.phase = smoothing_phase;
  } else if (state.epoch >= settings.epochs / 2) {
    state.phase = smoothing_phase;
  }
}

}  // namespace

void start_report(TrainerState& state) {
  state.started_ns = now_ns();
  state.report_width = 0;
}

void close_epoch(TrainerState& state) {
  write_progress_row(state);
  if (state.growing) {
    if (state.settings->pruning != Pruning::unwon) {
      prune_keeping_connected(state);
    } else {
      prune(state);
    }
  }
  switch_phase(state);
  report_epoch(state, state.growing);
}

void finish(const TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  report_finish(state);
  *settings.n_nodes = state.nodes;
  for (int j = 0; j < state.nodes; ++j) {
    if (settings.hits[j] != 0.0) settings.node_error[j] = settings.node_error[j] / settings.hits[j];
  }
}

}  // namespace quillane::train
