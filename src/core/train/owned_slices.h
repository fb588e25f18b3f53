// Online training on threads that each own a slice of the node slots, with
// the bits of the run on one thread.
//
// Each thread (the calling thread among them) owns a run of whole cache
// lines of node slots, the same in every column, and is the only one that
// reads or writes those nodes' weights. For each sample every thread scans
// its own slice and posts the slice's candidates on a board (see
// parallel/round_board.h); every thread then reads all the slices' answers
// and reaches the same winner, the same tie decisions and the same
// neighbourhood, with no central thread, and moves the nodes of that
// neighbourhood that it owns. No weight ever leaves the cache of its owner.
//
// The tie band's rule is sequential: which node is a candidate depends on
// the reference distance the scan has reached. A slice therefore posts the
// chain of its candidates as its own scan from an infinite reference finds
// them. Whatever reference the earlier slices leave, the whole scan's first
// candidate in the slice is on that chain (every node before it lies above
// that reference, so above the chain's reference there too), and from there
// on the two scans are the same. Replaying the chains in slice order under
// the tie band therefore gives the winner, the reference and the ties of the
// scan over all nodes.
//
// The draws: the calling thread draws rows ahead into a buffer, as the
// batches computed ahead do (lookahead_search.h), never more than the
// samples left, and keeps the host told how many are unused, so that an
// error or an interrupt leaves the stream where the run on one thread
// leaves it. Every thread reads the next row and the ties' draws from the
// buffer in the same order.
//
// The meeting: the threads stop together, at the same sample, where the
// calling thread has to act: at the epoch's end, at an interrupt poll, to
// draw more rows, and for a sample that the slices do not finish on their
// own (a growth step, a chain longer than its record, ties beyond the draws
// in hand, no winner, a neighbourhood the counting cannot follow). The
// calling thread runs such a sample alone, by the steps every trainer
// shares (sample_steps.h), and the threads then go on. In the smoothing
// phase that leaves the polls and the refills; in the growing phase the
// growth steps as well. Where the meetings come every few samples, the
// calling thread runs samples on its own for a while before it wakes the
// threads again, since waking them would cost more than they save.
//
// All of the state is plain data in transient memory.
#ifndef QUILLANE_CORE_TRAIN_OWNED_SLICES_H
#define QUILLANE_CORE_TRAIN_OWNED_SLICES_H

#include "core/train/trainer_state.h"

namespace quillane::train {

struct OwnedSlices;

// The owned slices for this call, or null where the settings do not ask for
// them (owned_slices off, or one thread) or the run takes a path they do
// not: winners weighted with the response, a host that cannot mark its
// stream. Rows with missing cells (`observed`, from count_observed_cells,
// or null) are searched on their observed columns, node by node, in the
// slices. Marks the stream; call inside the bracket, before the first draw.
OwnedSlices* start_owned_slices(const TrainingSettings& settings, const int* observed,
                                const void* weighting);

// Runs the samples of the current epoch, state.sample from 0 to n_rows - 1.
void run_owned_epoch(OwnedSlices* owned, TrainerState& state);

// After an epoch's close, which may remove nodes and move others between
// slots. Nothing for null.
void owned_epoch_closed(OwnedSlices* owned);

// Stops the threads; nothing for null.
void stop_owned_slices(OwnedSlices* owned);

}  // namespace quillane::train

#endif
