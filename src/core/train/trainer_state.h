// Working state of one training call. Plain data only: the call may be
// abandoned by longjmp at any host call, so nothing here needs a destructor.
#ifndef QUILLANE_CORE_TRAIN_TRAINER_STATE_H
#define QUILLANE_CORE_TRAIN_TRAINER_STATE_H

#include <cstdint>

#include "core/map/distance_kernel.h"
#include "core/train/training_run.h"

namespace quillane::train {

struct WorkingMemory;
struct ScanPool;
struct WinnerWeighting;
struct Lookahead;

// The data row a sample's draw u picks: u < 1, so the row is below n_rows.
inline int drawn_row(double u, int n_rows) {
  return static_cast<int>(u * static_cast<double>(n_rows));
}

struct TrainerState {
  const TrainingSettings* settings;
  WorkingMemory* memory;       // index, marks and list pool of the call
  ScanPool* scan;              // threads of the searches, or null
  Lookahead* lookahead;        // searches computed ahead, or null
  int n_offsets;               // grid directions in use
  map::DistanceKernel kernel;  // the settings' kernel if this CPU has it, else portable
  int nodes;                   // working node count
  int phase;                   // working phase
  bool growing;                // taken at each epoch start
  int epoch;
  int sample;
  int until_poll;              // samples before the next interrupt poll
  std::int64_t total_samples;  // epochs x n_rows
  double rate;
  int grow_events;
  double epoch_dist_sum;
  int sample_row;
  int bmu;
  double reference;            // final reference distance of the search
  double cur_radius;
  const int* observed;         // observed cells per data row; null unless masked_missing
  std::int64_t started_ns;     // steady-clock time of the start, for the epoch report
  int report_width;            // length of the status line printed last
  const WinnerWeighting* weighting;  // supervised winners weighted with the response, or null
};

// Outcome of the growth step. The trainer releases its list before it raises
// the capacity error.
enum class StepStatus { ok, capacity_exceeded };

}  // namespace quillane::train

#endif
