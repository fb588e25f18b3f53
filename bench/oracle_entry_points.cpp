#include "oracle_entry_points.h"

#include "core/host_services.h"
#include "oracle/oracle.h"

namespace oracle {

void som_train_loop(double* data, double* weights, double* node_error, int* epochs, int* n_rows,
                    int* n_nodes, double* learn_rate, double* hits, double* rate_decay,
                    double* distrib_factor, int* n_cols, double* grow_threshold, double* node_pos,
                    double* radius, int* max_nodes, void* /*unused*/, double* progress,
                    int* progress_rows, int* topology, int* phase) {
  TrainingSettings s{};
  s.data = data;
  s.weights = weights;
  s.node_error = node_error;
  s.epochs = *epochs;
  s.n_rows = *n_rows;
  s.n_nodes = n_nodes;
  s.learn_rate = *learn_rate;
  s.hits = hits;
  s.rate_decay = rate_decay;
  s.distrib_factor = *distrib_factor;
  s.n_cols = *n_cols;
  s.grow_threshold = grow_threshold;
  s.node_pos = node_pos;
  s.radius = *radius;
  s.max_nodes = *max_nodes;
  s.progress = progress;
  s.progress_rows = *progress_rows;
  s.topology = quillane::grid::topology_from_code(*topology);
  s.phase = *phase;
  s.response = ResponseBlock{nullptr, 0, nullptr};
  s.distance_scale = 1.0;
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
