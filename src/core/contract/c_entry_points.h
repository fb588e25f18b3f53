// The library's by-pointer contract: the three entry points that R reaches
// through .C (registered in src/init.cpp) and that the R-free drivers (native
// tests, fuzzing, the cross-platform check, the benchmark) call directly.
// Every argument is a pointer to host-owned storage; results are written
// back through the pointers. Their argument lists never change: new options
// go through the front end's .Call interface.
#ifndef QUILLANE_CORE_CONTRACT_C_ENTRY_POINTS_H
#define QUILLANE_CORE_CONTRACT_C_ENTRY_POINTS_H

#include "core/train/training_run.h"

extern "C" {

void som_train_loop(double* data, double* weights, double* node_error, int* epochs, int* n_rows,
                    int* n_nodes, double* learn_rate, double* hits, double* rate_decay,
                    double* distrib_factor, int* n_cols, double* grow_threshold, double* node_pos,
                    double* radius, int* max_nodes, void* unused, double* progress,
                    int* progress_rows, int* topology, int* phase);

void som_train_loop_xy(double* data, double* weights, double* node_error, int* epochs,
                       int* n_rows, int* n_nodes, double* learn_rate, double* hits,
                       double* rate_decay, double* distrib_factor, int* n_cols,
                       double* grow_threshold, double* node_pos, double* radius, int* max_nodes,
                       void* unused, double* progress, int* progress_rows, int* topology,
                       int* phase, double* y_data, int* y_rows, int* y_cols, double* y_weights);

void map_data(int* n_rows, int* n_nodes, int* n_cols, double* data, double* weights,
              double* row_node, double* row_dist, double* hits);
}

namespace quillane::contract {

// The settings block of a by-pointer training call, from the arguments the
// two training entry points share, read through their pointers; every
// option at its default. The twins of the entry points that the tests call
// with another distance kernel fill their block through this as well.
train::TrainingSettings call_settings(double* data, double* weights, double* node_error,
                                      int* epochs, int* n_rows, int* n_nodes, double* learn_rate,
                                      double* hits, double* rate_decay, double* distrib_factor,
                                      int* n_cols, double* grow_threshold, double* node_pos,
                                      double* radius, int* max_nodes, double* progress,
                                      int* progress_rows, int* topology, int* phase,
                                      train::ResponseBlock response, double distance_scale);

}  // namespace quillane::contract

#endif
