// The differential oracle: a trainer and a mapping that take the library's
// settings block and must give its results bit for bit, built without the
// structures that make the library fast.
//
// What it checks: the optimised structures. Where the library answers from
// the position index and the neighbours it remembers per node, the oracle
// scans the whole node list; where the library counts a neighbourhood by
// paths and keeps the counted neighbourhoods in a cache, the oracle lists
// it entry by entry; where the library computes distances through a blocked
// kernel (portable or AVX2) and passes over whole blocks by their least
// distance, the oracle sums node by node; where the library skips repeated
// updates that change no bit, the oracle makes every one. The differential
// tests run both on the same draws and compare everything they leave.
// The same holds for the options the front end trains with: where the
// library decides connected pruning from the ring of positions around a
// node and searches the position index, the oracle runs a breadth-first
// search over the whole node list for every candidate; where the library
// combines the data and response distances of whole blocks and passes over
// blocks by their bounds, the oracle sums both for every node; the radius
// floor is taken at each sample.
//
// What it does not check: the straightforward logic, which is copied here
// from the library as it stands (the tie band, the weight update, the
// growth step and its new weights, the epoch close, the handling of missing
// cells), and so agrees with it by construction, faults included; the unit
// tests cover that logic. The oracle takes from the library only what it
// checks none of (direction tables, list entries, messages, the smoothing
// schedules and ring count) and the host services, and none of the
// optimised code. The threaded passes are compared with the library's own
// results on one thread by the parallel tests.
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
// block and reads the options that change what a run computes: rows with
// missing cells, the growth cap, connected pruning, the final radius and
// the supervision weight. The others (kernel, counted paths, threads,
// batches computed ahead, the list and cache limits, the poll interval)
// change no bit by the library's promise, and the oracle runs as with their
// defaults; it prints the by-pointer entry points' dots.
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

// The supervised winner weighted by the response: the block factors, set
// once per call, and the search of one sample whose row has `observed`
// observed data cells. The reference that comes back is the winner's data
// distance.
void prepare_weighting(TrainerState& state);
NearestNode find_weighted_winner(const TrainerState& state, int observed);

// Connected pruning: the scratch of its breadth-first test, taken once per
// call, and the test whether removing live node `node` leaves its grid
// neighbours joined through the other live nodes.
void prepare_connected_pruning(TrainerState& state);
bool removal_keeps_connected(const TrainerState& state, int node);

}  // namespace oracle

#endif
