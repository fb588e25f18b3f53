/*
 * Turns calls whose arguments are all pointers into runs of the trainer and the mapping. Both
 * training calls gather their arguments into one TrainingSettings through a shared helper and
 * differ in the response block and distance scale they add; the mapping hands its arguments
 * straight on. Each entry point brackets its run with begin_random and end_random and returns
 * nothing, so results reach the host through its own arrays.
 */
#include "core/contract/c_entry_points.h"

#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/train/training_run.h"

namespace {

namespace grid = quillane::grid;
using quillane::train::ResponseBlock;
using quillane::train::TrainingSettings;

// Scalars such as *epochs and *radius are copied here, but n_nodes, rate_decay and grow_threshold
// go in as pointers beside the arrays, so the caller's storage must outlive the run. The list
// below is positional: swapping two neighbours of the same type, say weights and node_error, would
// still compile and train on the wrong arrays.
TrainingSettings training_settings(double* data, double* weights, double* node_error, int* epochs,
                           int* n_rows, int* n_nodes, double* learn_rate, double* hits,
                           double* rate_decay, double* distrib_factor, int* n_cols,
                           double* grow_threshold, double* node_pos, double* radius,
                           int* max_nodes, double* progress, int* progress_rows, int* topology,
                           int* phase, ResponseBlock response, double distance_scale) {
  return TrainingSettings{data,           weights,        node_error, *epochs,      *n_rows,
                      n_nodes,        *learn_rate,    hits,       rate_decay,   *distrib_factor,
                      *n_cols,        grow_threshold, node_pos,   *radius,      *max_nodes,
                      progress,       *progress_rows, grid::topology_from_code(*topology),  *phase,       response,
                      distance_scale};
}

}  // namespace

extern "C" {

void som_train_loop(double* data, double* weights, double* node_error, int* epochs, int* n_rows,
                    int* n_nodes, double* learn_rate, double* hits, double* rate_decay,
                    double* distrib_factor, int* n_cols, double* grow_threshold, double* node_pos,
                    double* radius, int* max_nodes, void* /*unused*/, double* progress,
                    int* progress_rows, int* topology, int* phase) {
  const TrainingSettings args = training_settings(
      data, weights, node_error, epochs, n_rows, n_nodes, learn_rate, hits, rate_decay,
      distrib_factor, n_cols, grow_threshold, node_pos, radius, max_nodes, progress,
      progress_rows, topology, phase, ResponseBlock{nullptr, 0, nullptr}, 1.0);
  quillane::host::begin_random();
  quillane::train::run_training(args);
  quillane::host::end_random();
}

void som_train_loop_xy(double* data, double* weights, double* node_error, int* epochs,
                       int* n_rows, int* n_nodes, double* learn_rate, double* hits,
                       double* rate_decay, double* distrib_factor, int* n_cols,
                       double* grow_threshold, double* node_pos, double* radius, int* max_nodes,
                       void* /*unused*/, double* progress, int* progress_rows, int* topology,
                       int* phase, double* y_data, int* y_rows, int* y_cols, double* y_weights) {
  // Checked before begin_random, so a check that does not return leaves no begin without its end.
  // The row count y_rows goes no further than this call: the response block carries only the
  // column count.
  quillane::train::require_paired_rows(*y_rows, *n_rows);
  const TrainingSettings args = training_settings(
      data, weights, node_error, epochs, n_rows, n_nodes, learn_rate, hits, rate_decay,
      distrib_factor, n_cols, grow_threshold, node_pos, radius, max_nodes, progress,
      progress_rows, topology, phase, ResponseBlock{y_data, *y_cols, y_weights},
      quillane::train::supervised_distance_scale);
  quillane::host::begin_random();
  quillane::train::run_training(args);
  quillane::host::end_random();
}

void map_data(int* n_rows, int* n_nodes, int* n_cols, double* data, double* weights,
              double* row_node, double* row_dist, double* hits) {
  quillane::host::begin_random();
  // Names the portable kernel outright instead of asking for best_kernel(), so the choice here
  // does not depend on the machine.
  quillane::map::map_rows(*n_rows, *n_nodes, *n_cols, data, weights, row_node, row_dist, hits,
                          quillane::map::DistanceKernel::portable, /*poll_every=*/0);
  quillane::host::end_random();
}
}
