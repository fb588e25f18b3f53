// Weights of a node added by the growth step, data and response alike.
#ifndef QUILLANE_CORE_TRAIN_NEW_NODE_WEIGHTS_H
#define QUILLANE_CORE_TRAIN_NEW_NODE_WEIGHTS_H

#include "core/train/trainer_state.h"

namespace quillane::train {

// Fills the data and response rows of node `fresh` (slot state.nodes, already
// placed on the grid) from its neighbours: the mean of its two neighbours
// with the highest indices; else extrapolated from the best-matching node
// away from the node opposite the new one (or its highest other neighbour);
// else, for a best-matching node without neighbours, the midpoint of the
// range of every column over the live nodes.
void set_new_node_weights(const TrainerState& state, int fresh);

}  // namespace quillane::train

#endif
