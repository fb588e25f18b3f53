#include "core/strict_fp.h"
#include "core/train/training_run.h"

#include <cmath>

#include "core/grid/directions.h"
#include "core/grid/node_list.h"
#include "core/host_services.h"
#include "core/map/nearest_node.h"
#include "core/train/epoch_close.h"
#include "core/train/growth_step.h"
#include "core/train/lookahead_search.h"
#include "core/train/masked_rows.h"
#include "core/train/neighbourhood.h"
#include "core/train/owned_slices.h"
#include "core/train/parallel_scan.h"
#include "core/train/sample_steps.h"
#include "core/train/schedules.h"
#include "core/train/trainer_state.h"
#include "core/train/weighted_winner.h"

namespace quillane::train {
namespace {

void start_epoch(TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  for (int j = 0; j < state.nodes; ++j) settings.hits[j] = 0.0;
  state.growing = state.phase == growing_phase;
  if (state.epoch == settings.epochs - 1 || state.growing) {
    for (int j = 0; j < state.nodes; ++j) settings.node_error[j] = 0.0;
  }
  if (state.growing) state.rate = settings.learn_rate;
  state.grow_events = 0;
  state.epoch_dist_sum = 0.0;
}

// Raises the capacity error once the sample's list is released.
[[noreturn]] void raise_capacity_error(const TrainerState& state, ll_node* list) {
  state.memory->pool.release(list);
  host::raise_error_after_draws(capacity_message);
}

}  // namespace

void poll_when_due(TrainerState& state) {
  if (state.until_poll == 0) {
    host::check_interrupt();
    state.until_poll = state.settings->poll_interval > 1 ? state.settings->poll_interval : 1;
  }
  state.until_poll -= 1;
}

namespace {

// Moves the neighbourhood of the sample's best-matching node and runs the
// growth step on it; a row with missing cells (not `complete`) moves its
// observed columns only.
void move_neighbourhood(TrainerState& state, bool complete) {
  // Counted, the neighbourhood names each node once with its number of
  // paths, and gives the weights and the growth step of the list to the bit.
  if (state.settings->counted_paths) {
    const CountedNeighbourhood counted =
        state.memory->counted.neighbourhood(state.bmu, ring_count(state.cur_radius), state.nodes);
    note_moving_nodes(state.lookahead, counted);
    update_weights(state, counted);
    note_moved_nodes(state.lookahead, counted);
    if (grow(state, counted) == StepStatus::capacity_exceeded) {
      raise_capacity_error(state, nullptr);
    }
    return;
  }
  ll_node* neighbourhood = build_neighbourhood(state);
  note_moving_nodes(state.lookahead, neighbourhood);
  if (complete) {
    update_weights(state, neighbourhood);
  } else {
    update_observed_weights(state, neighbourhood);
  }
  note_moved_nodes(state.lookahead, neighbourhood);
  if (grow(state, neighbourhood) == StepStatus::capacity_exceeded) {
    raise_capacity_error(state, neighbourhood);
  }
  state.memory->pool.release(neighbourhood);
}

// The nearest node of the sample's row, `observed` of whose cells are not
// missing: by the weighted winner where the response takes part, on its
// observed columns for a row with missing cells, else from the distances
// computed ahead where its row came from a batch, else by the search of the
// moment (split over the threads for a large map).
map::NearestNode sample_search(TrainerState& state, bool complete, int observed) {
  const TrainingSettings& settings = *state.settings;
  if (state.weighting != nullptr) return weighted_sample_search(state, observed);
  if (!complete) return masked_sample_search(state);
  if (computed_ahead(state.lookahead)) return lookahead_nearest_node(*state.lookahead, state);
  return sample_nearest_node(state.scan, {settings.data, settings.n_rows}, state.sample_row,
                             {settings.weights, settings.max_nodes}, state.nodes,
                             settings.n_cols, settings.distance_scale, state.kernel);
}

}  // namespace

void set_sample_rate(TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  if (state.growing) {
    state.rate = growing_rate(state.rate, state.nodes, *settings.rate_decay);
  } else {
    const std::int64_t before =
        static_cast<std::int64_t>(state.epoch) * settings.n_rows + state.sample;
    state.rate = smoothing_rate(before, state.total_samples);
  }
}

double sample_radius(const TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  return state.growing ? settings.radius
                       : smoothing_phase_radius(settings.epochs, state.epoch, settings.radius,
                                                settings.smoothing_start, settings.final_radius);
}

void finish_sample(TrainerState& state, map::NearestNode nearest, int observed) {
  const TrainingSettings& settings = *state.settings;
  if (nearest.node < 0) host::raise_error_after_draws(no_winner_message);
  state.bmu = nearest.node;
  state.reference = nearest.reference;

  settings.node_error[state.bmu] += std::sqrt(state.reference / static_cast<double>(observed));
  settings.hits[state.bmu] += 1.0;

  state.cur_radius = sample_radius(state);

  move_neighbourhood(state, observed == settings.n_cols);
  state.epoch_dist_sum += map::full_width_distance(state.reference, settings.n_cols, observed);
}

namespace {

void run_sample(TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  poll_when_due(state);
  state.sample_row = state.lookahead != nullptr
                         ? lookahead_row(*state.lookahead, state)
                         : drawn_row(host::uniform(), settings.n_rows);
  set_sample_rate(state);
  if (state.nodes <= 0) host::raise_error_after_draws(no_winner_message);
  // A row with missing cells takes the masked path on its observed columns.
  const int observed = sample_observed_cells(state);
  finish_sample(state, sample_search(state, observed == settings.n_cols, observed), observed);
}

}  // namespace

TrainingSettings training_settings(const double* data, double* weights, double* node_error,
                                   int epochs, int n_rows, int* n_nodes, double learn_rate,
                                   double* hits, const double* rate_decay, double distrib_factor,
                                   int n_cols, const double* grow_threshold, double* node_pos,
                                   double radius, int max_nodes, double* progress,
                                   int progress_rows, grid::Topology topology, int phase,
                                   ResponseBlock response, double distance_scale) {
  TrainingSettings settings{};
  settings.data = data;
  settings.weights = weights;
  settings.node_error = node_error;
  settings.epochs = epochs;
  settings.n_rows = n_rows;
  settings.n_nodes = n_nodes;
  settings.learn_rate = learn_rate;
  settings.hits = hits;
  settings.rate_decay = rate_decay;
  settings.distrib_factor = distrib_factor;
  settings.n_cols = n_cols;
  settings.grow_threshold = grow_threshold;
  settings.node_pos = node_pos;
  settings.radius = radius;
  settings.max_nodes = max_nodes;
  settings.progress = progress;
  settings.progress_rows = progress_rows;
  settings.topology = topology;
  settings.phase = phase;
  settings.response = response;
  settings.distance_scale = distance_scale;
  return settings;
}

void require_paired_rows(int y_rows, int n_rows) {
  if (y_rows != n_rows) {
    host::raise_error("%d, %d, matrixes must have the same number of rows", y_rows, n_rows);
  }
}

void run_training(const TrainingSettings& settings) {
  TrainerState state{};
  state.settings = &settings;
  state.n_offsets = grid::set_topology(settings.topology);
  state.kernel = map::usable_kernel(settings.kernel);
  state.nodes = *settings.n_nodes;
  state.phase = settings.phase;
  state.total_samples = static_cast<std::int64_t>(settings.epochs) * settings.n_rows;
  WorkingMemory memory;
  prepare_working_memory(memory, settings, state.nodes, state.n_offsets);
  state.memory = &memory;
  state.observed = count_observed_cells(settings);
  WinnerWeighting weighting{};
  state.weighting = prepare_winner_weighting(weighting, settings);
  start_report(state);
  // The batches draw ahead, which the weighted winner's distances, made
  // sample by sample, cannot use. Below the batches' size (or above it
  // without them) the split search takes the threads; its pool starts only
  // with its first split.
  // Threads that own slices of the nodes take the place of both.
  OwnedSlices* owned = start_owned_slices(settings, state.observed, state.weighting);
  state.lookahead = state.weighting == nullptr && owned == nullptr
                        ? start_lookahead(settings, state.observed)
                        : nullptr;
  state.scan = owned == nullptr ? start_scan_pool(settings) : nullptr;
  for (state.epoch = 0; state.epoch < settings.epochs; ++state.epoch) {
    start_epoch(state);
    if (owned != nullptr) {
      run_owned_epoch(owned, state);
    } else {
      for (state.sample = 0; state.sample < settings.n_rows; ++state.sample) run_sample(state);
    }
    close_epoch(state);
    lookahead_epoch_closed(state.lookahead);
    owned_epoch_closed(owned);
  }
  stop_owned_slices(owned);
  stop_lookahead(state.lookahead);
  stop_scan_pool(state.scan);
  finish(state);
}

}  // namespace quillane::train
