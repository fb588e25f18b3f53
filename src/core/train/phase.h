// The phases of a training run. The working phase is an int: a run may
// start with any code, which is recorded as given until the switch to
// smoothing; only the growing code makes an epoch grow.
#ifndef QUILLANE_CORE_TRAIN_PHASE_H
#define QUILLANE_CORE_TRAIN_PHASE_H

namespace quillane::train {

enum Phase : int { growing_phase = 1, smoothing_phase = 2 };

}  // namespace quillane::train

#endif
