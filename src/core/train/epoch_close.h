// What a training call does after each epoch and after the last one, and
// what it prints about its progress, by the report mode of its settings:
// dots, nothing, one status line rewritten in place, or one plain line per
// epoch. The lines give the epoch of the run, its phase, the node count
// after the epoch, the epoch's root mean squared distance per column on the
// plain scale, the time since the start and an estimate of the time left.
#ifndef QUILLANE_CORE_TRAIN_EPOCH_CLOSE_H
#define QUILLANE_CORE_TRAIN_EPOCH_CLOSE_H

#include "core/train/trainer_state.h"

namespace quillane::train {

// Notes the starting time of the run.
void start_report(TrainerState& state);

// Writes the epoch's progress row, prunes the nodes without hits in a
// growing epoch, decides the switch to smoothing and reports the epoch.
void close_epoch(TrainerState& state);

// Ends the report, writes the node count back and turns each node's error
// sum into its mean per hit.
void finish(const TrainerState& state);

}  // namespace quillane::train

#endif
