// The straightforward batch trainer of the batch tests: every row searched
// one after the other with its draws, sums kept as 128-bit integers of the
// compiler, each node's reach found by a walk over all nodes, and the
// library's batch trainer's rules written out plainly (see
// core/train/batch_epoch.h). Pruning removes every node without rows.
#ifndef QUILLANE_ORACLE_BATCH_EPOCH_H
#define QUILLANE_ORACLE_BATCH_EPOCH_H

#include "oracle/training_settings.h"

namespace oracle {

void run_batch_training(const TrainingSettings& settings);

}  // namespace oracle

#endif
