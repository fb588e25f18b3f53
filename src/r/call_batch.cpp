// The front end's batch training entry: quillane_train_batch(settings, data,
// batch), the training entry's settings and data (complete rows, no
// response) trained in batch epochs, with the batch's own settings in
// `batch`: batch_size, the rows of a mini-batch (0 for whole epochs).
#include "core/train/batch_epoch.h"
#include "r/call_entries.h"
#include "r/settings_list.h"
#include "r/training_call.h"

namespace quillane::r {
namespace {

const Field batch_fields[] = {
    {"batch_size", INTSXP, 1, false},
};

void train_batch(const train::TrainingSettings& settings, const void* context) {
  const auto& options = *static_cast<const train::BatchOptions*>(context);
  if (settings.masked_missing) internal_error("batch training takes complete rows only");
  train::run_batch_training(settings, options);
}

}  // namespace

SEXP quillane_train_batch(SEXP settings, SEXP data, SEXP batch) {
  check_fields(batch, "the batch settings", batch_fields,
               sizeof batch_fields / sizeof batch_fields[0]);
  const int batch_size = int_field(batch, "batch_size");
  if (batch_size == NA_INTEGER || batch_size < 0) {
    internal_error("field `batch_size` must be 0 or more");
  }
  const train::BatchOptions options{nullptr, batch_size};
  return training_call(settings, data, R_NilValue, &train_batch, &options);
}

}  // namespace quillane::r
