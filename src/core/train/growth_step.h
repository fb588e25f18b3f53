// The growth step of a growing epoch: when the best-matching node's error
// has passed the threshold, either spread its error to a full ring of
// neighbours or spawn new nodes at every free position around it, each with
// weights, data and response alike, taken from its neighbours.
#ifndef QUILLANE_CORE_TRAIN_GROWTH_STEP_H
#define QUILLANE_CORE_TRAIN_GROWTH_STEP_H

#include "core/grid/node_list.h"
#include "core/train/neighbourhood.h"
#include "core/train/trainer_state.h"

namespace quillane::train {

inline constexpr const char* capacity_message =
    "Number of nodes exceeded maximum capacity. Consider adjusting max gridsize or reducing "
    "Spreading Factor.";

// Runs once per sample after the weight update; reads the sample's
// neighbourhood list and never changes it. Returns capacity_exceeded when
// the node count leaves no room for a full ring of new nodes.
StepStatus grow(TrainerState& state, const ll_node* neighbourhood);

// The same step on the counted neighbourhood of the sample, to the bit. The
// step reads two things of the list: how many entries reach the inner
// adrate radius / (radius + 1) (here the paths of the entries whose ring
// does), and, to spread error, the n_offsets entries after the head. Only
// the head and, for a whole-number radius, the first ring reach the inner
// adrate: ring k >= 2 has (rings - k + 1) / (radius + 1) with rings =
// ring_count(radius) <= radius, a numerator at least 1 below the radius's,
// and below 2^31 that gap is far wider than a rounding (beyond, the ring
// count saturates and no ring reaches it). So spreading needs n_offsets
// nodes in the first ring, and the entries after the head are all of its
// nodes, or with duplicate positions the last n_offsets of them in the
// counted order (the list's first ring is the counted one reversed). Each
// of them has its error multiplied once, and multiplications of different
// nodes commute.
StepStatus grow(TrainerState& state, CountedNeighbourhood neighbourhood);

}  // namespace quillane::train

#endif
