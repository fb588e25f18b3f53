/*
 * Trains the map in whole epochs: a search pass adds each row's values to integer sums at its
 * winning node, then each node with rows in reach gets a weighted mean of those sums as its new
 * weights. grid_for picks a fixed-point scale, term puts a value on it and value turns a sum back
 * into a double, so a sum must be read with the grid it was built on. close_epoch follows the
 * weight update, growth follows close_epoch, and finish runs once after the last epoch.
 */
#include "core/strict_fp.h"
#include "oracle/batch_epoch.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "oracle/oracle.h"

namespace oracle {
namespace {

using Wide = __int128;

// A grid of 2^q for terms below `bound`, 50 bits at the bound.
struct Grid {
  double inverse;
  double unit;
};

Grid grid_for(double bound) {
  int exponent = 1;
  if (bound > 0.0 && bound <= std::numeric_limits<double>::max()) std::frexp(bound, &exponent);
  if (exponent < -900) exponent = -900;
  return Grid{std::ldexp(1.0, 50 - exponent), std::ldexp(1.0, exponent - 50)};
}

// NaN counts as 0 and values past the edge, infinities included, are clamped to 2^50, because
// converting NaN or an out-of-range double to an integer is undefined.
std::int64_t term(double x, Grid g) {
  const double edge = std::ldexp(1.0, 50);
  double scaled = x * g.inverse;
  if (std::isnan(scaled)) scaled = 0.0;
  if (scaled > edge) scaled = edge;
  if (scaled < -edge) scaled = -edge;
  return static_cast<std::int64_t>(std::nearbyint(scaled));
}

double value(Wide sum, Grid g) {
  const auto low = static_cast<std::uint64_t>(sum);
  const auto high = static_cast<std::int64_t>(sum >> 64);
  return (static_cast<double>(high) * std::ldexp(1.0, 64) + static_cast<double>(low)) * g.unit;
}

// Steps through live nodes from `from` to every node, up to `most`;
// beyond, -1.
std::vector<int> steps_from(const TrainingSettings& a, int nodes, int n_offsets, int from,
                            int most) {
  // Pass s marks the unmarked neighbours of ring s with s + 1. A marked node is not touched again,
  // so it keeps its shortest count.
  std::vector<int> steps(nodes, -1);
  steps[from] = 0;
  for (int s = 0; s < most; ++s) {
    for (int i = 0; i < nodes; ++i) {
      if (steps[i] != s) continue;
      for (int k = 0; k < nodes; ++k) {
        if (steps[k] < 0 && adjacent(a.node_pos, a.max_nodes, i, k, n_offsets)) steps[k] = s + 1;
      }
    }
  }
  return steps;
}

}  // namespace

void run_batch_training(const TrainingSettings& a) {
  TrainerState state{};
  state.args = &a;
  state.n_offsets = grid::set_topology(a.topology);
  state.nodes = *a.n_nodes;
  state.phase = a.phase;
  state.total_samples = static_cast<std::int64_t>(a.epochs) * a.n_rows;
  const int cols = a.n_cols;
  std::vector<double> bounds(cols, 0.0);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < a.n_rows; ++r) {
      const double v = std::fabs(a.data[r + static_cast<std::size_t>(c) * a.n_rows]);
      if (v > bounds[c]) bounds[c] = v;
    }
  }
  for (state.epoch = 0; state.epoch < a.epochs; ++state.epoch) {
    state.growing = state.phase == quillane::train::growing_phase;
    state.grow_events = 0;
    const int nodes = state.nodes;
    if (nodes <= 0) host::raise_error_after_draws(no_winner_message);
    std::vector<Grid> grids(cols);
    double reach = 0.0;
    for (int c = 0; c < cols; ++c) {
      grids[c] = grid_for(bounds[c]);
      double most = 0.0;
      for (int j = 0; j < nodes; ++j) {
        most = std::fmax(most, std::fabs(a.weights[j + static_cast<std::size_t>(c) * a.max_nodes]));
      }
      // |x - w| is at most |x| + |w|, so for finite values these squares add up to an upper bound
      // on the squared distance between a row and a node.
      reach += (bounds[c] + most) * (bounds[c] + most);
    }
    reach = reach * 256.0;
    const Grid distance_grid = grid_for(reach);
    const Grid error_grid = grid_for(std::sqrt(reach / static_cast<double>(cols)));

    // One term can reach 2^50, so 2^13 = 8192 of them could overflow a signed 64-bit sum. Integer
    // addition also makes the result independent of the order of the rows.
    std::vector<Wide> sums(static_cast<std::size_t>(nodes) * cols, 0);
    std::vector<std::int64_t> counts(nodes, 0);
    std::vector<Wide> errors(nodes, 0);
    Wide distance = 0;
    for (int r = 0; r < a.n_rows; ++r) {
      const NearestNode nearest =
          find_nearest_node({a.data, a.n_rows}, r, {a.weights, a.max_nodes}, nodes, cols, 1.0);
      if (nearest.node < 0) host::raise_error_after_draws(no_winner_message);
      for (int c = 0; c < cols; ++c) {
        sums[static_cast<std::size_t>(nearest.node) * cols + c] +=
            term(a.data[r + static_cast<std::size_t>(c) * a.n_rows], grids[c]);
      }
      counts[nearest.node] += 1;
      errors[nearest.node] +=
          term(std::sqrt(nearest.reference / static_cast<double>(cols)), error_grid);
      distance += term(nearest.reference, distance_grid);
    }
    for (int j = 0; j < nodes; ++j) {
      a.hits[j] = static_cast<double>(counts[j]);
      a.node_error[j] = value(errors[j], error_grid);
    }
    state.epoch_dist_sum = value(distance, distance_grid);
    state.cur_radius =
        state.growing ? a.radius
                      : quillane::train::at_least(smoothing_radius(a.epochs, state.epoch, a.radius),
                                                  a.final_radius);
    const int rings = ring_count(state.cur_radius);
    std::vector<double> moved(static_cast<std::size_t>(nodes) * cols);
    std::vector<bool> keep(nodes, true);
    for (int j = 0; j < nodes; ++j) {
      const std::vector<int> steps = steps_from(a, nodes, state.n_offsets, j, rings);
      double weight_sum = 0.0;
      std::vector<double> mean(cols, 0.0);
      for (int k = 0; k < nodes; ++k) {
        if (steps[k] < 0 || counts[k] == 0) continue;
        // With radius 2 and 2 rings, nodes at 0, 1 and 2 steps weigh 1, 2/3 and 1/3.
        const double h = steps[k] == 0 ? 1.0
                                       : static_cast<double>(rings - steps[k] + 1) /
                                             (state.cur_radius + 1.0);
        weight_sum += h * static_cast<double>(counts[k]);
        for (int c = 0; c < cols; ++c) {
          mean[c] += h * value(sums[static_cast<std::size_t>(k) * cols + c], grids[c]);
        }
      }
      // With no rows in reach the division below is 0 / 0; keep stops that NaN from being copied,
      // and the node's old weights stay.
      keep[j] = !(weight_sum > 0.0);
      for (int c = 0; c < cols; ++c) moved[static_cast<std::size_t>(j) * cols + c] = mean[c] / weight_sum;
    }
    for (int j = 0; j < nodes; ++j) {
      if (keep[j]) continue;
      for (int c = 0; c < cols; ++c) {
        a.weights[j + static_cast<std::size_t>(c) * a.max_nodes] =
            moved[static_cast<std::size_t>(j) * cols + c];
      }
    }
    const bool growing = state.growing;
    close_epoch(state);
    if (growing) {
      state.cur_radius = a.radius;
      // Read after close_epoch and fixed before growth, so a node count raised by grow does not
      // extend this loop.
      const int examined = state.nodes;
      for (int j = 0; j < examined; ++j) {
        if (!(a.node_error[j] > *a.grow_threshold)) continue;
        state.bmu = j;
        ll_node* list = nullptr;
        if (build_neighbourhood(state, &list) != StepStatus::ok) {
          host::raise_error_after_draws("out of memory");
        }
        const StepStatus status = grow(state, list);
        // Released before the status is looked at, since either error ends the run.
        grid::release_list(list);
        if (status == StepStatus::capacity_exceeded) host::raise_error_after_draws(capacity_message);
        if (status != StepStatus::ok) host::raise_error_after_draws("out of memory");
      }
      a.progress[state.epoch + 4 * static_cast<std::size_t>(a.progress_rows)] =
          static_cast<double>(state.grow_events);
    }
  }
  finish(state);
}

}  // namespace oracle
