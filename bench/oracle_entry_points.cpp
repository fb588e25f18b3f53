/*
 * Forwards the by-pointer calls to the oracle's trainer and mapping. Scalars are read through
 * their pointers before the run starts, while arrays are handed on as they come. Each run sits
 * between begin_random and end_random.
 */
#include "oracle_entry_points.h"

#include "core/contract/c_entry_points.h"
#include "core/host_services.h"
#include "oracle/oracle.h"

namespace oracle {

void som_train_loop(double* data, double* weights, double* node_error, int* epochs, int* n_rows,
                    int* n_nodes, double* learn_rate, double* hits, double* rate_decay,
                    double* distrib_factor, int* n_cols, double* grow_threshold, double* node_pos,
                    double* radius, int* max_nodes, void* /*unused*/, double* progress,
                    int* progress_rows, int* topology, int* phase) {
  // Passes no_response and a distance scale of 1.0, the same scale as the library's own
  // som_train_loop, so that timings of the two trainers compare the same unsupervised problem.
  const TrainingSettings s = quillane::contract::call_settings(
      data, weights, node_error, epochs, n_rows, n_nodes, learn_rate, hits, rate_decay,
      distrib_factor, n_cols, grow_threshold, node_pos, radius, max_nodes, progress,
      progress_rows, topology, phase, quillane::train::no_response, 1.0);
  quillane::host::begin_random();
  oracle::run_training(s);
  quillane::host::end_random();
}

void map_data(int* n_rows, int* n_nodes, int* n_cols, double* data, double* weights,
              double* row_node, double* row_dist, double* hits) {
  quillane::host::begin_random();
  oracle::map_rows(*n_rows, *n_nodes, *n_cols, data, weights, row_node, row_dist, hits);
  quillane::host::end_random();
}

}  // namespace oracle
