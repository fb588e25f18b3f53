#include "core/strict_fp.h"
#include "core/train/masked_rows.h"

#include <cstddef>

#include "core/column_major.h"
#include "core/host_services.h"
#include "core/ieee_bits.h"
#include "core/map/nearest_node.h"
#include "core/train/neighbourhood.h"
#include "core/transient_memory.h"

namespace quillane::train {

const int* count_observed_cells(const TrainingSettings& settings) {
  if (!settings.masked_missing || settings.n_rows <= 0) return nullptr;
  int* observed = host::transient_array<int>(static_cast<std::size_t>(settings.n_rows));
  for (int r = 0; r < settings.n_rows; ++r) {
    observed[r] = map::observed_columns({settings.data, settings.n_rows}, r, settings.n_cols);
  }
  return observed;
}

map::NearestNode masked_sample_search(const TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  return map::find_nearest_node_masked({settings.data, settings.n_rows}, state.sample_row,
                                       {settings.weights, settings.max_nodes}, state.nodes,
                                       settings.n_cols, settings.distance_scale);
}

void update_observed_weights(const TrainerState& state, const ll_node* list) {
  const TrainingSettings& settings = *state.settings;
  const int row = state.sample_row;
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    const int node = entry->node_id;
    for (int c = 0; c < settings.n_cols; ++c) {
      const double x = settings.data[cell_index(row, c, settings.n_rows)];
      if (numeric::is_nan(x)) continue;
      double& w = settings.weights[cell_index(node, c, settings.max_nodes)];
      w = moved_weight(x, w, state.rate, entry->adrate);
    }
    for (int c = 0; c < settings.response.cols; ++c) {
      double& v = settings.response.weights[cell_index(node, c, settings.max_nodes)];
      const double y = settings.response.data[cell_index(row, c, settings.n_rows)];
      v = moved_weight(y, v, state.rate, entry->adrate);
    }
  }
}

}  // namespace quillane::train
