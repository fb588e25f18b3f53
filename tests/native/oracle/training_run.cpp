/*
 * Runs a training call one randomly drawn row at a time, with a single TrainerState carrying
 * everything between the steps. A sample sets its rate, finds its winner, books the error and hit,
 * moves the neighbourhood's weights and then may grow the map. Closing an epoch writes its
 * progress row, prunes after a growing epoch and may switch to smoothing, which the next epoch
 * start picks up. The order of these steps and of the draws is part of the result, which must
 * match the library's bit for bit.
 */
#include "core/strict_fp.h"
#include "oracle/oracle.h"

#include <cmath>

#include "core/grid/directions.h"
#include "core/grid/node_list.h"
#include "core/host_services.h"
#include "core/train/schedules.h"

namespace oracle {
namespace {

constexpr int growing_phase = 1;

// The growing-phase rate of the next sample: rate x (g x rate_decay), where
// g = 1 - 3.8 / nodes, or 0 when that is negative.
double growing_rate(double rate, int nodes, double rate_decay) {
  double g = 1.0 - 3.8 / static_cast<double>(nodes);
  // With 5 nodes g is 0.24, but 3 nodes would give a negative one. A rate of 0 carries over to
  // later samples until growth or the next growing epoch restores learn_rate.
  if (g < 0.0) g = 0.0;
  const double factor = g * rate_decay;
  return rate * factor;
}

void start_epoch(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  for (int j = 0; j < state.nodes; ++j) a.hits[j] = 0.0;
  state.growing = state.phase == growing_phase;
  // Smoothing epochs before the last keep adding to the errors. The last one starts from 0 because
  // finish divides by the hits of that epoch alone.
  if (state.epoch == a.epochs - 1 || state.growing) {
    for (int j = 0; j < state.nodes; ++j) a.node_error[j] = 0.0;
  }
  if (state.growing) state.rate = a.learn_rate;
  state.grow_events = 0;
  state.epoch_dist_sum = 0.0;
}

// Raises the error that a failed step reports, once its list is released.
[[noreturn]] void raise_step_failure(StepStatus status, ll_node* list) {
  grid::release_list(list);
  host::raise_error_after_draws(status == StepStatus::capacity_exceeded
                                    ? capacity_message
                                    : grid::out_of_memory_message);
}

void run_sample(TrainerState& state) {
  const TrainingSettings& a = *state.args;
  host::check_interrupt();
  // u < 1, so the row is below n_rows.
  state.sample_row = static_cast<int>(host::uniform() * static_cast<double>(a.n_rows));

  if (state.growing) {
    state.rate = growing_rate(state.rate, state.nodes, *a.rate_decay);
  } else {
    // Samples already done in the whole call, widened before multiplying so that the product
    // cannot overflow int: epoch 2 of 100 rows, sample 5, gives 205.
    const std::int64_t before = static_cast<std::int64_t>(state.epoch) * a.n_rows + state.sample;
    state.rate = smoothing_rate(before, state.total_samples);
  }

  if (state.nodes <= 0) host::raise_error_after_draws(no_winner_message);
  NearestNode nearest;
  int observed = a.n_cols;
  if (a.masked_missing) {
    // The weighted search takes this count as an argument, so it must be known before the search.
    observed = 0;
    for (int c = 0; c < a.n_cols; ++c) {
      observed += !std::isnan(a.data[state.sample_row + c * a.n_rows]);
    }
  }
  if (state.weighted) {
    nearest = find_weighted_winner(state, observed);
  } else if (a.masked_missing) {
    const ObservedSearch found = find_nearest_node_observed(
        {a.data, a.n_rows}, state.sample_row, {a.weights, a.max_nodes}, state.nodes, a.n_cols,
        a.distance_scale);
    nearest = found.nearest;
    observed = found.observed;
  } else {
    nearest = find_nearest_node({a.data, a.n_rows}, state.sample_row, {a.weights, a.max_nodes},
                                state.nodes, a.n_cols, a.distance_scale);
  }
  // Must come before the node number is used as an index below.
  if (nearest.node < 0) host::raise_error_after_draws(no_winner_message);
  state.bmu = nearest.node;
  state.reference = nearest.reference;

  // Booked before grow, which compares the winner's error, this sample included, with the
  // threshold.
  a.node_error[state.bmu] += std::sqrt(state.reference / static_cast<double>(observed));
  a.hits[state.bmu] += 1.0;

  // The final radius is a floor under the falling radius of smoothing; a
  // growing epoch keeps `radius` as it is, below the floor or not.
  if (state.growing) {
    state.cur_radius = a.radius;
  } else {
    state.cur_radius = smoothing_radius(a.epochs, state.epoch, a.radius);
    if (state.cur_radius < a.final_radius) state.cur_radius = a.final_radius;
  }

  ll_node* neighbourhood = nullptr;
  StepStatus status = build_neighbourhood(state, &neighbourhood);
  if (status != StepStatus::ok) raise_step_failure(status, nullptr);
  if (a.masked_missing) {
    update_observed_weights(state, neighbourhood);
  } else {
    update_weights(state, neighbourhood);
  }
  status = grow(state, neighbourhood);
  if (status != StepStatus::ok) raise_step_failure(status, neighbourhood);

  // A partly observed row is scaled up to all columns: a distance of 6 over 3 of 4 columns counts
  // as 8. Complete rows skip the arithmetic, which could change the last bit.
  if (observed == a.n_cols) {
    state.epoch_dist_sum += state.reference;
  } else {
    state.epoch_dist_sum += state.reference * static_cast<double>(a.n_cols) /
                            static_cast<double>(observed);
  }
  grid::release_list(neighbourhood);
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
  state.nodes = *args.n_nodes;
  state.phase = args.phase;
  state.total_samples = static_cast<std::int64_t>(args.epochs) * args.n_rows;
  prepare_weighting(state);
  prepare_connected_pruning(state);
  // The counters live in the state because the steps read them for the rate, the radius and the
  // progress row.
  for (state.epoch = 0; state.epoch < args.epochs; ++state.epoch) {
    start_epoch(state);
    for (state.sample = 0; state.sample < args.n_rows; ++state.sample) run_sample(state);
    close_epoch(state);
  }
  finish(state);
}

}  // namespace oracle
