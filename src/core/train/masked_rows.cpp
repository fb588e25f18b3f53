#include "core/strict_fp.h"
#include "core/train/masked_rows.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/ieee_bits.h"
#include "core/map/nearest_node.h"

namespace quillane::train {

const int* count_observed_cells(const TrainingSettings& args) {
  if (!args.masked_missing || args.n_rows <= 0) return nullptr;
  auto* observed = static_cast<int*>(
      host::transient_allocate(sizeof(int) * static_cast<std::size_t>(args.n_rows)));
  for (int r = 0; r < args.n_rows; ++r) {
    observed[r] = map::observed_columns({args.data, args.n_rows}, r, args.n_cols);
  }
  return observed;
}

map::NearestNode masked_sample_search(const TrainerState& state) {
  const TrainingSettings& a = *state.args;
  return map::find_nearest_node_masked({a.data, a.n_rows}, state.sample_row,
                                       {a.weights, a.max_nodes}, state.nodes, a.n_cols,
                                       a.distance_scale);
}

double full_width_distance(double d, int n_cols, int observed) {
  return d * static_cast<double>(n_cols) / static_cast<double>(observed);
}

void update_observed_weights(const TrainerState& state, const ll_node* list) {
  const TrainingSettings& a = *state.args;
  const int row = state.sample_row;
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    const int node = entry->node_id;
    for (int c = 0; c < a.n_cols; ++c) {
      const double x = a.data[row + c * a.n_rows];
      if (numeric::is_nan(x)) continue;
      double& w = a.weights[node + c * a.max_nodes];
      w = ((x - w) * state.rate) * entry->adrate + w;
    }
    for (int c = 0; c < a.response.cols; ++c) {
      double& v = a.response.weights[node + c * a.max_nodes];
      const double y = a.response.data[row + c * a.n_rows];
      v = ((y - v) * state.rate) * entry->adrate + v;
    }
  }
}

}  // namespace quillane::train
