// The body of the training entry points: the settings, data and response
// read and checked, the node matrices set up, the trainer run on them with
// R's stream open, and the trained map, its progress and the mapping of the
// training rows returned (see call_train.cpp). The entry points differ in
// the trainer they run.
#ifndef QUILLANE_R_TRAINING_CALL_H
#define QUILLANE_R_TRAINING_CALL_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "core/train/training_run.h"

namespace quillane::r {

// Runs the training of `settings`, with its options set, in place.
using Trainer = void (*)(const train::TrainingSettings& settings, const void* context);

SEXP training_call(SEXP settings, SEXP data, SEXP response, Trainer trainer,
                   const void* context);

}  // namespace quillane::r

#endif
