// The entry points the host calls: every argument is a pointer to host-owned
// storage, results are written back through the pointers.
#ifndef QUILLANE_CORE_CONTRACT_C_ENTRY_POINTS_H
#define QUILLANE_CORE_CONTRACT_C_ENTRY_POINTS_H

extern "C" {

// C linkage carries no parameter types, so a caller with a different argument order still links.
// The ignored void* must keep its place between max_nodes and progress.
void som_train_loop(double* data, double* weights, double* node_error, int* epochs, int* n_rows,
                    int* n_nodes, double* learn_rate, double* hits, double* rate_decay,
                    double* distrib_factor, int* n_cols, double* grow_threshold, double* node_pos,
                    double* radius, int* max_nodes, void* unused, double* progress,
                    int* progress_rows, int* topology, int* phase);

// Needs its own name because C linkage allows no overloads. The first twenty arguments match
// som_train_loop, with the four y arguments appended.
void som_train_loop_xy(double* data, double* weights, double* node_error, int* epochs,
                       int* n_rows, int* n_nodes, double* learn_rate, double* hits,
                       double* rate_decay, double* distrib_factor, int* n_cols,
                       double* grow_threshold, double* node_pos, double* radius, int* max_nodes,
                       void* unused, double* progress, int* progress_rows, int* topology,
                       int* phase, double* y_data, int* y_rows, int* y_cols, double* y_weights);

// Matrices are column-major: data is n_rows x n_cols, weights n_nodes x n_cols. The outputs
// row_node and row_dist take one double per row, hits one per node.
void map_data(int* n_rows, int* n_nodes, int* n_cols, double* data, double* weights,
              double* row_node, double* row_dist, double* hits);
}

#endif
