// A training call made through the settings block as the by-pointer entry
// points make it: the trainer runs between the host's begin_random and
// end_random, and an error or interrupt abandons it as the host's would.
#ifndef QUILLANE_SETTINGS_CALL_H
#define QUILLANE_SETTINGS_CALL_H

#include "core/host_services.h"
#include "core/train/training_run.h"
#include "test_host.h"

namespace settings_call {

inline test_host::Outcome run_training(const quillane::train::TrainingSettings& settings) {
  return test_host::run([&settings] {
    quillane::host::begin_random();
    quillane::train::run_training(settings);
    quillane::host::end_random();
  });
}

}  // namespace settings_call

#endif
