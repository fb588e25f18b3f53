// The neighbourhood of a sample's best-matching node and the weight update
// that moves it towards the drawn row.
#ifndef QUILLANE_CORE_TRAIN_NEIGHBOURHOOD_H
#define QUILLANE_CORE_TRAIN_NEIGHBOURHOOD_H

#include "core/grid/node_list.h"
#include "core/train/counted_neighbourhood.h"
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

// The same update from the counted neighbourhood of the sample's
// best-matching node with ring_count(cur_radius) rings: each node moved once
// per path, one update after the other, in the same arithmetic; the weights
// come out as from the listed neighbourhood, bit for bit.
void update_weights(const TrainerState& state, CountedNeighbourhood neighbourhood);

}  // namespace quillane::train

#endif
