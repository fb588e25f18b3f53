/*
 * Runs training, training with a response, and mapping under a distance kernel fixed at compile
 * time. Each template takes the same pointer arguments as the entry point it mirrors, so its
 * address fits the matching function pointer type. The two training twins turn those pointers into
 * a settings block and set its kernel, while the mapping twin passes the kernel as an argument.
 * Each brackets its work between begin_random and end_random.
 */
#include "kernel_entry_points.h"

#include "core/contract/c_entry_points.h"
#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/train/training_run.h"

namespace kernel_entry_points {
namespace {

using quillane::map::DistanceKernel;
using quillane::train::ResponseBlock;
using quillane::train::TrainingSettings;

// The kernel is a template parameter because TrainFn has no argument to carry it; each
// instantiation is a separate function with its own address.
template <DistanceKernel kernel>
void train(double* data, double* weights, double* node_error, int* epochs, int* n_rows,
           int* n_nodes, double* learn_rate, double* hits, double* rate_decay,
           double* distrib_factor, int* n_cols, double* grow_threshold, double* node_pos,
           double* radius, int* max_nodes, void* /*unused*/, double* progress,
           int* progress_rows, int* topology, int* phase) {
  TrainingSettings s = quillane::contract::call_settings(
      data, weights, node_error, epochs, n_rows, n_nodes, learn_rate, hits, rate_decay,
      distrib_factor, n_cols, grow_threshold, node_pos, radius, max_nodes, progress,
      progress_rows, topology, phase, quillane::train::no_response, 1.0);
  // Must follow call_settings, whose result would otherwise overwrite the choice, and precede
  // run_training, which reads the block.
  s.kernel = kernel;
  quillane::host::begin_random();
  quillane::train::run_training(s);
  quillane::host::end_random();
}

template <DistanceKernel kernel>
void train_xy(double* data, double* weights, double* node_error, int* epochs, int* n_rows,
              int* n_nodes, double* learn_rate, double* hits, double* rate_decay,
              double* distrib_factor, int* n_cols, double* grow_threshold, double* node_pos,
              double* radius, int* max_nodes, void* /*unused*/, double* progress,
              int* progress_rows, int* topology, int* phase, double* y_data, int* y_rows,
              int* y_cols, double* y_weights) {
  // The only use of y_rows: the response block carries just the column count, so the row counts
  // have to be compared here.
  quillane::train::require_paired_rows(*y_rows, *n_rows);
  TrainingSettings s = quillane::contract::call_settings(
      data, weights, node_error, epochs, n_rows, n_nodes, learn_rate, hits, rate_decay,
      distrib_factor, n_cols, grow_threshold, node_pos, radius, max_nodes, progress,
      progress_rows, topology, phase, ResponseBlock{y_data, *y_cols, y_weights},
      quillane::train::supervised_distance_scale);
  s.kernel = kernel;
  quillane::host::begin_random();
  quillane::train::run_training(s);
  quillane::host::end_random();
}

template <DistanceKernel kernel>
void map(int* n_rows, int* n_nodes, int* n_cols, double* data, double* weights,
         double* row_node, double* row_dist, double* hits) {
  quillane::host::begin_random();
  quillane::map::map_rows(*n_rows, *n_nodes, *n_cols, data, weights, row_node, row_dist, hits,
                          kernel, /*poll_every=*/0);
  quillane::host::end_random();
}

}  // namespace

DistanceKernel fastest_kernel() {
  // The list must not be empty, since a count of 0 would index element -1.
  const quillane::map::KernelList list = quillane::map::available_kernels();
  return list.kernels[list.count - 1];
}

// Does not check that the kernel can run here; that is left to the caller.
EntryPoints for_kernel(DistanceKernel kernel) {
  switch (kernel) {
    case DistanceKernel::avx2:
      return {&train<DistanceKernel::avx2>, &train_xy<DistanceKernel::avx2>,
              &map<DistanceKernel::avx2>};
    case DistanceKernel::avx512:
      return {&train<DistanceKernel::avx512>, &train_xy<DistanceKernel::avx512>,
              &map<DistanceKernel::avx512>};
    // Leaves the switch for the shared return below, which a kernel added without its own case
    // would also reach.
    case DistanceKernel::portable:
      break;
  }
  return {&som_train_loop, &som_train_loop_xy, &map_data};
}

}  // namespace kernel_entry_points
