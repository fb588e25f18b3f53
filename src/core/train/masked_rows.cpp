/*
 * Lets training use rows with missing cells: observed cells are counted per row up front, and a
 * sample is then searched, its distance rescaled and its listed nodes moved. Search and update
 * both read state.sample_row, so it must stay the same between them.
 */
#include "core/strict_fp.h"
#include "core/train/masked_rows.h"

#include <cstddef>

#include "core/host_services.h"
#include "core/ieee_bits.h"
#include "core/map/nearest_node.h"

namespace quillane::train {

const int* count_observed_cells(const TrainingSettings& settings) {
  // A null result makes sample_observed_cells() report n_cols for every row.
  if (!settings.masked_missing || settings.n_rows <= 0) return nullptr;
  auto* observed = static_cast<int*>(
      host::transient_allocate(sizeof(int) * static_cast<std::size_t>(settings.n_rows)));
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

// Needs observed above zero. With d = 6, 4 columns and 3 observed, the result is 6 x 4 / 3 = 8.
double full_width_distance(double d, int n_cols, int observed) {
  return d * static_cast<double>(n_cols) / static_cast<double>(observed);
}

// A node listed twice moves twice, the second time from the weights the first left.
void update_observed_weights(const TrainerState& state, const ll_node* list) {
  const TrainingSettings& settings = *state.settings;
  const int row = state.sample_row;
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    const int node = entry->node_id;
    for (int c = 0; c < settings.n_cols; ++c) {
      const double x = settings.data[row + c * settings.n_rows];
      // A NaN would turn the weight into NaN, and no later update could bring it back.
      if (numeric::is_nan(x)) continue;
      double& w = settings.weights[node + c * settings.max_nodes];
      w = ((x - w) * state.rate) * entry->adrate + w;
    }
    for (int c = 0; c < settings.response.cols; ++c) {
      double& v = settings.response.weights[node + c * settings.max_nodes];
      const double y = settings.response.data[row + c * settings.n_rows];
      v = ((y - v) * state.rate) * entry->adrate + v;
    }
  }
}

}  // namespace quillane::train
