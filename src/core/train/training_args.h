// The argument block of one training call, as handed over by the host, and
// the response block that supervised training adds to it.
#ifndef QUILLANE_CORE_TRAIN_TRAINING_ARGS_H
#define QUILLANE_CORE_TRAIN_TRAINING_ARGS_H

namespace quillane::train {

// Response matrix Y (rows paired with the data rows, leading dimension
// n_rows) and its node weights (leading dimension max_nodes). Unsupervised
// training has cols = 0, and then neither matrix is touched.
struct ResponseBlock {
  const double* data;
  int cols;
  double* weights;
};

struct TrainingArgs {
  const double* data;  // n_rows x n_cols
  double* weights;     // max_nodes x n_cols
  double* node_error;  // max_nodes
  int epochs;
  int n_rows;
  int* n_nodes;        // live nodes; written back at the finish
  double learn_rate;
  double* hits;                // max_nodes
  const double* rate_decay;    // read at every use
  double distrib_factor;
  int n_cols;
  const double* grow_threshold;  // read at every use
  double* node_pos;            // max_nodes x 2: x column, then y column
  double radius;
  int max_nodes;
  double* progress;            // progress_rows x 5
  int progress_rows;
  int topology;                // 1 hexagonal, anything else rectangular
  int phase;                   // 1 growing, anything else smoothing
  ResponseBlock response;
  // Factor on every difference of the nearest-node distance: 1.0 for
  // unsupervised training, 0.25 for supervised training.
  double distance_scale;
};

}  // namespace quillane::train

#endif
