// The straightforward implementation that the fast one must match bit for
// bit: the whole-list neighbour scans, the node-by-node nearest-node search
// and the trainer built on them, kept as they were before the position index
// and the blocked search replaced them. Compiled into the tests only; it
// shares with the library just the pieces that never changed (direction
// tables, list entries, the smoothing schedules and ring count) and the host
// services; the growing-phase rate is written out here on its own.
#ifndef QUILLANE_ORACLE_ORACLE_H
#define QUILLANE_ORACLE_ORACLE_H

#include "core/grid/directions.h"
#include "core/grid/node_list.h"
#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/train/growth_step.h"
#include "core/train/schedules.h"
#include "core/train/training_run.h"
#include "oracle/nearest_node.h"
#include "oracle/trainer_state.h"

namespace oracle {

namespace grid = quillane::grid;
namespace host = quillane::host;
using quillane::map::no_nearest_unit_message;
using quillane::train::capacity_message;
using quillane::train::no_winner_message;
using quillane::train::ring_count;
using quillane::train::smoothing_radius;
using quillane::train::smoothing_rate;

// The pieces, as in the library. The trainer takes the library's settings
// block and reads none of its options: the by-pointer entry points'
// behaviour is the only one it has.
bool find_neighbours(const double* node_pos, int n_nodes, int max_nodes, const ll_node* origins,
                     double adrate, int n_offsets, ll_node** result);
bool adjacent(const double* node_pos, int max_nodes, int o, int i, int n_offsets);
void map_rows(int n_rows, int n_nodes, int n_cols, const double* data, const double* weights,
              double* row_node, double* row_dist, double* hits);
StepStatus build_neighbourhood(const TrainerState& state, ll_node** list);
void update_weights(const TrainerState& state, const ll_node* list);
StepStatus grow(TrainerState& state, const ll_node* neighbourhood);
StepStatus set_new_node_weights(const TrainerState& state, int fresh);
void close_epoch(TrainerState& state);
void finish(const TrainerState& state);
void require_paired_rows(int y_rows, int n_rows);

// Rows with missing cells: the search over the row's observed cells, which
// it counts; the update of the observed data columns; and mapping.
struct ObservedSearch {
  NearestNode nearest;
  int observed;
};
ObservedSearch find_nearest_node_observed(MatrixRows data, int row, MatrixRows weights,
                                          int n_nodes, int n_cols, double scale);
void update_observed_weights(const TrainerState& state, const ll_node* list);
void map_rows_with_missing(int n_rows, int n_nodes, int n_cols, const double* data,
                           const double* weights, double* row_node, double* row_dist);
void run_training(const TrainingSettings& args);

}  // namespace oracle

#endif
