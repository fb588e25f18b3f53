// The R function that receives a training run's progress when the trainer
// reports to the host (core/host_services.h, report_progress).
#ifndef QUILLANE_R_PROGRESS_FUNCTION_H
#define QUILLANE_R_PROGRESS_FUNCTION_H

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillane::host {

// Sets the function that report_progress calls, with one double vector
// c(epoch, epochs, growing, nodes_grown, nodes, error, elapsed_seconds) per
// epoch; R_NilValue reports nothing. The function must stay protected while
// it is set (a field of the call's settings list is).
void set_progress_function(SEXP function);

}  // namespace quillane::host

#endif
