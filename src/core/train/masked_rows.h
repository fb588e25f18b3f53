// Training on data rows with missing (NaN) cells. A row with k of its n_cols
// cells observed is searched on those k columns (map/nearest_node.h); its
// error is sqrt(d / k) for the sum d of its squared differences, it adds
// d x n_cols / k to the epoch's distance sum, and the weight update moves the
// observed columns only. Complete rows never come here.
#ifndef QUILLANE_CORE_TRAIN_MASKED_ROWS_H
#define QUILLANE_CORE_TRAIN_MASKED_ROWS_H

#include "core/grid/node_list.h"
#include "core/map/nearest_node.h"
#include "core/train/trainer_state.h"

namespace quillane::train {

// With masked_missing, the number of observed cells of every data row, in
// transient memory; null otherwise.
const int* count_observed_cells(const TrainingSettings& settings);

// Observed cells of the sample's row: n_cols for every row unless
// masked_missing is on.
inline int sample_observed_cells(const TrainerState& state) {
  return state.observed == nullptr ? state.settings->n_cols : state.observed[state.sample_row];
}

// The nearest node of the sample's row on its observed columns.
map::NearestNode masked_sample_search(const TrainerState& state);

// The row's squared distance on the scale of a complete row: d x n_cols / k.
double full_width_distance(double d, int n_cols, int observed);

// The weight update of update_weights() for a row with missing cells: the
// data weights of its observed columns, and the whole response row.
void update_observed_weights(const TrainerState& state, const ll_node* list);

}  // namespace quillane::train

#endif
