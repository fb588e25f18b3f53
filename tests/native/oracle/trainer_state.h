// Working state of one training call. Plain data only: the call may be
// abandoned by longjmp at any host call, so nothing here needs a destructor.
#ifndef QUILLANE_ORACLE_TRAINER_STATE_H
#define QUILLANE_ORACLE_TRAINER_STATE_H

#include <cstdint>

#include "oracle/training_settings.h"

namespace oracle {

struct TrainerState {
  const TrainingSettings* args;
  int n_offsets;               // grid directions in use
  int nodes;                   // working node count
  int phase;                   // working phase
  bool growing;                // taken at each epoch start
  int epoch;
  int sample;
  std::int64_t total_samples;  // epochs x n_rows
  double rate;
  int grow_events;
  double epoch_dist_sum;
  int sample_row;
  int bmu;
  double reference;            // final reference distance of the search
  double cur_radius;
  // The supervised winner weighted by the response (supervision_weight
  // below 1): the factor of each block's distance, and each data column's
  // part of the data block's expected distance. Unweighted runs leave
  // `weighted` false.
  bool weighted;
  double data_factor;
  double response_factor;
  const double* column_terms;
  // Scratch of the breadth-first test of connected pruning: a queue and a
  // mark per node slot.
  int* queue;
  bool* reached;
};

// Outcome of a step that can fail. The trainer releases its lists before it
// raises the matching error.
enum class StepStatus { ok, capacity_exceeded, out_of_memory };

}  // namespace oracle

#endif
