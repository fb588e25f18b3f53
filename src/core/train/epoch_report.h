// What a training call prints about its progress, by the report mode of its
// settings: dots, nothing, one status line rewritten in place, or one plain
// line per epoch. The lines give the epoch of the run, its phase, the node
// count after the epoch, the epoch's root mean squared distance per column on
// the plain scale, the time since the start and an estimate of the time left.
#ifndef QUILLANE_CORE_TRAIN_EPOCH_REPORT_H
#define QUILLANE_CORE_TRAIN_EPOCH_REPORT_H

#include "core/train/trainer_state.h"

namespace quillane::train {

// Notes the starting time of the run.
void start_report(TrainerState& state);

// At the end of each epoch close: `grew` tells whether the epoch was a
// growing one.
void report_epoch(TrainerState& state, bool grew);

// At the finish.
void report_finish(const TrainerState& state);

}  // namespace quillane::train

#endif
