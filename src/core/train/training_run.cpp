#include "core/strict_fp.h"
#include "core/train/training_run.h"

#include <cmath>

#include "core/grid/directions.h"
#include "core/grid/node_list.h"
#include "core/host_services.h"
#include "core/map/nearest_node.h"
#include "core/train/epoch_close.h"
#include "core/train/growth_step.h"
#include "core/train/neighbourhood.h"
#include "core/train/parallel_scan.h"
#include "core/train/phase.h"
#include "core/train/schedules.h"
#include "core/train/trainer_state.h"
#include "core/train/working_memory.h"

namespace quillane::train {
namespace {

void start_epoch(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  for (int j = 0; j < state.nodes; ++j) a.hits[j] = 0.0;
  state.growing = state.phase == growing_phase;
  if (state.epoch == a.epochs - 1 || state.growing) {
    for (int j = 0; j < state.nodes; ++j) a.node_error[j] = 0.0;
  }
  if (state.growing) state.rate = a.learn_rate;
  state.grow_events = 0;
  state.epoch_dist_sum = 0.0;
}

// Raises the capacity error once the sample's list is released.
[[noreturn]] void raise_capacity_error(const TrainerState& state, ll_node* list) {
  state.memory->pool.release(list);
  host::raise_error_after_draws(capacity_message);
}

void run_sample(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  host::check_interrupt();
  // u < 1, so the row is below n_rows.
  state.sample_row = static_cast<int>(host::uniform() * static_cast<double>(a.n_rows));

  if (state.growing) {
    state.rate = growing_rate(state.rate, state.nodes, *a.rate_decay);
  } else {
    const std::int64_t before = static_cast<std::int64_t>(state.epoch) * a.n_rows + state.sample;
    state.rate = smoothing_rate(before, state.total_samples);
  }

  if (state.nodes <= 0) host::raise_error_after_draws(no_winner_message);
  const map::NearestNode nearest = sample_nearest_node(
      state.scan, {a.data, a.n_rows}, state.sample_row, {a.weights, a.max_nodes}, state.nodes,
      a.n_cols, a.distance_scale, state.kernel);
  if (nearest.node < 0) host::raise_error_after_draws(no_winner_message);
  state.bmu = nearest.node;
  state.reference = nearest.reference;

  a.node_error[state.bmu] += std::sqrt(state.reference / static_cast<double>(a.n_cols));
  a.hits[state.bmu] += 1.0;

  state.cur_radius = state.growing ? a.radius : smoothing_radius(a.epochs, state.epoch, a.radius);

  ll_node* neighbourhood = build_neighbourhood(state);
  update_weights(state, neighbourhood);
  if (grow(state, neighbourhood) == StepStatus::capacity_exceeded) {
    raise_capacity_error(state, neighbourhood);
  }

  state.epoch_dist_sum += state.reference;
  state.memory->pool.release(neighbourhood);
}

}  // namespace

void require_paired_rows(int y_rows, int n_rows) {
  if (y_rows != n_rows) {
    host::raise_error("%d, %d, matrixes must have the same number of rows", y_rows, n_rows);
  }
}

void run_training(const TrainingSettings& args) {
  TrainerState state{};
  state.args = &args;
  state.n_offsets = grid::set_topology(args.topology);
  state.kernel = map::usable_kernel(args.kernel);
  state.nodes = *args.n_nodes;
  state.phase = args.phase;
  state.total_samples = static_cast<std::int64_t>(args.epochs) * args.n_rows;
  WorkingMemory memory;
  prepare_working_memory(memory, args, state.nodes, state.n_offsets);
  state.memory = &memory;
  state.scan = start_scan_pool(args);
  for (state.epoch = 0; state.epoch < args.epochs; ++state.epoch) {
    start_epoch(state);
    for (state.sample = 0; state.sample < args.n_rows; ++state.sample) run_sample(state);
    close_epoch(state);
  }
  stop_scan_pool(state.scan);
  finish(state);
}

}  // namespace quillane::train
