// What a training call does after each epoch and after the last one.
#ifndef QUILLANE_CORE_TRAIN_EPOCH_CLOSE_H
#define QUILLANE_CORE_TRAIN_EPOCH_CLOSE_H

#include "core/train/trainer_state.h"

namespace quillane::train {

// Writes the epoch's progress row, prunes the nodes without hits in a
// growing epoch, decides the switch to smoothing and prints ".".
void close_epoch(TrainerState& state);

// Prints "\n", writes the node count back and turns each node's error sum
// into its mean per hit.
void finish(const TrainerState& state);

}  // namespace quillane::train

#endif
