// The straightforward trainer of the differential tests takes the same
// argument block as the library.
#ifndef QUILLANE_ORACLE_TRAINING_ARGS_H
#define QUILLANE_ORACLE_TRAINING_ARGS_H

#include "core/train/training_args.h"

namespace oracle {

using quillane::train::ResponseBlock;
using quillane::train::TrainingArgs;

}  // namespace oracle

#endif
