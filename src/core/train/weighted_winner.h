// The winner of a supervised sample chosen on the data and the response
// together: node j's distance is
//   w x d_x(j) / E[d_x] + (1 - w) x d_y(j) / E[d_y],
// d_x and d_y its squared distances to the sample's data row and response
// row (each difference times the run's distance scale), E[.] the expected
// squared distance between two training rows of that block, twice the sum
// of its column variances on the same scale. Each block's distances come
// from the distance kernel (the data and the response block of 64 nodes one
// after the other) and are combined there, and the tie band and its draws
// are those of every search. A row with missing cells compares its observed
// data columns and divides by their own expected distance, so that its data
// part weighs as much as a complete row's.
//
// What comes back as the reference is the data distance d_x of the winner:
// node errors and the epoch's distance sum keep measuring the data, as with
// the winner chosen on the data alone. Large maps split the distance pass
// over the call's threads as the search on the data alone does.
#ifndef QUILLANE_CORE_TRAIN_WEIGHTED_WINNER_H
#define QUILLANE_CORE_TRAIN_WEIGHTED_WINNER_H

#include "core/map/nearest_node.h"
#include "core/train/trainer_state.h"

namespace quillane::train {

struct WinnerWeighting {
  double weight;               // w
  double data_factor;          // w / E[d_x] over all data columns
  double response_factor;      // (1 - w) / E[d_y]
  const double* column_terms;  // per data column: its part of E[d_x]
};

// The weighting of a supervised run whose supervision_weight is below 1,
// its column terms in transient memory; null for every other run, whose
// winners are chosen on the data alone.
const WinnerWeighting* prepare_winner_weighting(WinnerWeighting& weighting,
                                                const TrainingSettings& settings);

// The weighted winner of the sample's row, which has `observed` observed
// data cells; the reference is its data distance. A row with no observed
// cell finds no node (node -1) and draws nothing.
map::NearestNode weighted_sample_search(const TrainerState& state, int observed);

}  // namespace quillane::train

#endif
