// The steps of one training sample that every way of finding its winner
// shares: the interrupt poll before it, its learning rate and radius, and
// everything after the search (the error and hit of the winner, the move of
// its neighbourhood, the growth step and the epoch's distance sum). The
// trainer on one thread runs them around its own search; the trainer whose
// threads own slices of the nodes runs them for the samples it leaves to the
// calling thread.
#ifndef QUILLANE_CORE_TRAIN_SAMPLE_STEPS_H
#define QUILLANE_CORE_TRAIN_SAMPLE_STEPS_H

#include "core/map/nearest_node.h"
#include "core/train/trainer_state.h"

namespace quillane::train {

// Polls before the first sample of the call and then before every
// poll_interval-th one.
void poll_when_due(TrainerState& state);

// The sample's learning rate into state.rate: the growing schedule from the
// rate before, or the smoothing schedule from the samples drawn before.
void set_sample_rate(TrainerState& state);

// The neighbourhood radius of the epoch's samples.
double sample_radius(const TrainerState& state);

// Everything after the search of the sample's row, `observed` of whose
// cells are not missing: raises when no node qualified, else adds the
// winner's error and hit, moves its neighbourhood, runs the growth step and
// adds the sample's distance to the epoch's sum.
void finish_sample(TrainerState& state, map::NearestNode nearest, int observed);

}  // namespace quillane::train

#endif
