// The straightforward trainer of the differential tests takes the same
// argument block as the library.
#ifndef QUILLANE_ORACLE_TRAINING_SETTINGS_H
#define QUILLANE_ORACLE_TRAINING_SETTINGS_H

#include "core/train/training_run.h"

namespace oracle {

using quillane::train::ResponseBlock;
using quillane::train::TrainingSettings;

}  // namespace oracle

#endif
