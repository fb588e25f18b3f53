// The growth step of a growing epoch: when the best-matching node's error
// has passed the threshold, either spread its error to a full ring of
// neighbours or spawn new nodes at every free position around it, each with
// weights, data and response alike, taken from its neighbours.
#ifndef QUILLANE_CORE_TRAIN_GROWTH_STEP_H
#define QUILLANE_CORE_TRAIN_GROWTH_STEP_H

#include "core/grid/node_list.h"
#include "core/train/trainer_state.h"

namespace quillane::train {

inline constexpr const char* capacity_message =
    "Number of nodes exceeded maximum capacity. Consider adjusting max gridsize or reducing "
    "Spreading Factor.";

// Runs once per sample after the weight update; reads the sample's
// neighbourhood list and never changes it. Returns capacity_exceeded when
// the node count leaves no room for a full ring of new nodes.
StepStatus grow(TrainerState& state, const ll_node* neighbourhood);

}  // namespace quillane::train

#endif
