// One training run, unsupervised or supervised: start-up, the epochs of
// samples with their growth steps and epoch closes, and the finish.
#ifndef QUILLANE_CORE_TRAIN_TRAINING_RUN_H
#define QUILLANE_CORE_TRAIN_TRAINING_RUN_H

#include "core/train/training_settings.h"

namespace quillane::train {

inline constexpr const char* no_winner_message =
    "Critical: No best matching node found. This should not happen.";

// Raises unless the response has as many rows as the data; supervised
// training checks this before any other work.
void require_paired_rows(int y_rows, int n_rows);

void run_training(const TrainingSettings& args);

}  // namespace quillane::train

#endif
