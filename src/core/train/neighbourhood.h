// The neighbourhood of a sample's best-matching node and the weight update
// that moves it towards the drawn row.
#ifndef QUILLANE_CORE_TRAIN_NEIGHBOURHOOD_H
#define QUILLANE_CORE_TRAIN_NEIGHBOURHOOD_H

#include "core/grid/node_list.h"
#include "core/train/trainer_state.h"

namespace quillane::train {

// Builds the list: bmu with adrate 1.0, then ring after ring of the live
// nodes next to the list so far, ring m (from ring_count(cur_radius) down to
// 1) with adrate m / (cur_radius + 1). Stops at the first empty ring, after
// which every further ring would be empty too. The entries come from the
// call's list pool.
ll_node* build_neighbourhood(const TrainerState& state);

// Moves the data weights, then the response weights, of every list entry in
// list order: w = ((x - w) x rate) x adrate + w.
void update_weights(const TrainerState& state, const ll_node* list);

}  // namespace quillane::train

#endif
