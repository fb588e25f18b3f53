// The straightforward trainer and mapping behind the by-pointer argument
// lists of som_train_loop and map_data, so that the benchmark times both
// implementations through the same calls.
#ifndef QUILLANE_BENCH_ORACLE_ENTRY_POINTS_H
#define QUILLANE_BENCH_ORACLE_ENTRY_POINTS_H

namespace oracle {

void som_train_loop(double* data, double* weights, double* node_error, int* epochs, int* n_rows,
                    int* n_nodes, double* learn_rate, double* hits, double* rate_decay,
                    double* distrib_factor, int* n_cols, double* grow_threshold, double* node_pos,
                    double* radius, int* max_nodes, void* unused, double* progress,
                    int* progress_rows, int* topology, int* phase);
void map_data(int* n_rows, int* n_nodes, int* n_cols, double* data, double* weights,
              double* row_node, double* row_dist, double* hits);

}  // namespace oracle

#endif
