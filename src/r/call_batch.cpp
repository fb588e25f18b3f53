// The front end's batch training entry: quillane_train_batch(settings, data,
// batch), the training entry's settings and data (complete rows, no
// response) trained in batch epochs, with the batch's own settings in
// `batch` (none yet: an empty list).
#include "core/train/batch_epoch.h"
#include "r/call_entries.h"
#include "r/settings_list.h"
#include "r/training_call.h"

namespace quillane::r {
namespace {


void train_batch(const train::TrainingSettings& settings, const void* context) {
  const auto& options = *static_cast<const train::BatchOptions*>(context);
  if (settings.masked_missing) internal_error("batch training takes complete rows only");
  train::run_batch_training(settings, options);
}

}  // namespace

SEXP quillane_train_batch(SEXP settings, SEXP data, SEXP batch) {
  check_fields(batch, "the batch settings", nullptr, 0);
  const train::BatchOptions options{nullptr};
  return training_call(settings, data, R_NilValue, &train_batch, &options);
}

}  // namespace quillane::r
