// Batch training: every epoch maps all the rows onto the epoch's weights at
// once, and then moves every node to the mean of the rows of the nodes
// around it, weighted by the neighbourhood kernel of the epoch's radius.
// The result does not depend on the number of threads, nor on how the rows
// are split between processes.
//
// One epoch:
// 1. Every row's winning node against the epoch's weights, with the
//    distance, the tie band and the tie draws of mapping: the rows are
//    recorded block by block on any thread (tie records, as the threaded
//    mapping makes them) and the draws are made on the calling thread in
//    row order, so R's stream moves as mapping the rows one by one moves it.
// 2. Per node, the sum of its rows, their count and the sum of their
//    errors, as order-free sums (batch_sums.h): each thread (or process)
//    sums its rows under the winner before any draw, and a row whose draw
//    hands it to another node is moved there exactly afterwards.
// 3. Every node moves to sum_k h(j, k) S_k / sum_k h(j, k) n_k over the
//    nodes k within the epoch's rings of it, with h the online trainer's
//    ring factor: 1 for the node itself, (rings - ring + 1) / (radius + 1)
//    for ring 1 .. rings; a node with no row in reach keeps its weights.
//    The radius follows the online schedule: the radius in a growing epoch,
//    the falling smoothing radius held at the final radius after.
// 4. The epoch closes as an online epoch does (progress row, pruning of
//    the nodes without rows, switch to smoothing, report); then, in a
//    growing epoch, every node whose epoch error passes the growth threshold
//    runs the online growth step in node order: it passes error on when
//    surrounded, else it spawns new nodes at its free positions with the
//    online rules for their weights.
#ifndef QUILLANE_CORE_TRAIN_BATCH_EPOCH_H
#define QUILLANE_CORE_TRAIN_BATCH_EPOCH_H

#include <cstdint>

#include "core/map/distance_kernel.h"
#include "core/train/batch_sums.h"
#include "core/train/trainer_state.h"

namespace quillane::train {

// The per-node sums of an epoch, in `room` node slots of `cols` columns
// (node-major), with the sum of the rows' squared distances.
struct NodeSums {
  WideSum* columns;       // room x cols
  std::int64_t* counts;   // room
  WideSum* errors;        // room
  WideSum distance;
  int room;
  int cols;
};

// The grids of an epoch's sums: one per data column, from the column's
// bound, and those of the errors and squared distances, from the column
// bounds and the epoch's weights.
struct BatchGrids {
  FixedGrid* columns;
  FixedGrid error;
  FixedGrid distance;
};

// What a batch run takes beyond the training settings: the bound of every
// data column (the largest magnitude of its values, as the library sees
// them), or null to take them from the data.
struct BatchOptions {
  const double* column_bounds;
};

// The largest magnitude of each column of data (n_rows x n_cols).
void column_bounds(const double* data, int n_rows, int n_cols, double* bounds);

// Fills `grids` (whose columns array holds n_cols grids) for the live
// nodes 0 .. nodes - 1 of `weights` (leading dimension max_nodes).
void batch_grids(const double* bounds, const double* weights, int nodes, int max_nodes,
                 int n_cols, BatchGrids& grids);

// Sums with room for `room` nodes in transient memory, cleared.
NodeSums transient_node_sums(int room, int cols);
void clear_node_sums(NodeSums& sums, int nodes);
// Adds nodes 0 .. nodes - 1 and the distance of `more` to `sums`.
void merge_node_sums(NodeSums& sums, const NodeSums& more, int nodes);

// One row's terms: its column values and its error and squared distance,
// each on its grid.
void add_row_terms(NodeSums& sums, int node, const std::int64_t* terms, std::int64_t error,
                   std::int64_t distance);
// Moves a row's terms from one node to another (the distance stays).
void move_row_terms(NodeSums& sums, int from, int to, const std::int64_t* terms,
                    std::int64_t error);
// The terms of row `row` of `data` (leading dimension ld) with final
// reference distance `reference`.
void row_terms(const double* data, int ld, int row, int cols, const BatchGrids& grids,
               double reference, std::int64_t* terms, std::int64_t* error,
               std::int64_t* distance);

// The rows of a batch pass: nodes 0 .. nodes - 1 of `weights` searched for
// the rows of `data` (complete rows, unscaled distances), their terms on
// `grids`.
struct RowPass {
  map::MatrixRows data;
  map::MatrixRows weights;
  int nodes;
  int cols;
  map::DistanceKernel kernel;
  const BatchGrids* grids;
};

// What a pass over rows read by another process leaves for the process that
// makes the draws: the count of its rows with ties (the only ones that
// draw) and, for each of them in row order, its row (0-based), its winner
// before the draws, its ties and candidates, and for the rows with
// candidates (whose draws may hand them to another node) their terms, cols
// per row, and error term, one row after the other; and the first row that
// no node qualified for, or -1.
struct DrawingRows {
  int count;
  int* rows;
  int* node;
  int* ties;
  int* candidates;
  int* candidate_nodes;  // sum of candidates
  std::int64_t* terms;   // cols per row with candidates
  std::int64_t* error_terms;
  int failed_row;
};

// Sums rows 0 .. n_rows - 1 of the pass into `sums` under their winners
// before any draw, on up to `threads` threads, and records the rows with
// ties. Makes no draw; the arrays live in transient memory. Polls for an
// interrupt between blocks.
DrawingRows sum_rows_without_draws(const RowPass& pass, int n_rows, int threads,
                                   NodeSums& sums);

// Makes the draws of `rows` (as sum_rows_without_draws() left them) from the
// host's stream in row order, and moves each row whose draws hand it to
// another node there.
void replay_drawing_rows(const DrawingRows& rows, int cols, NodeSums& sums);

// Trains the map of `settings` in batch epochs: the data rows all take part
// in every epoch and no row is drawn. Takes from the settings what the
// online trainer does but the learning rate and its decay, which batch
// training has no use for; complete rows only, without a response.
void run_batch_training(const TrainingSettings& settings, const BatchOptions& options);

struct PathCount;

// Working room of the node moves, grown with the map (transient memory);
// starts empty.
struct MoveRoom {
  int nodes;
  double* mean_row;
  PathCount* reach;
  double* row_sums;
};

// The part of an epoch after the sums, also for sums made elsewhere (rows
// read by other processes): sets the hits, errors and epoch distance of
// the live nodes from the merged sums, moves the nodes, closes the epoch
// and grows. `state` holds a started run (start_batch_state).
void apply_batch_sums(TrainerState& state, const NodeSums& sums, const BatchGrids& grids,
                      MoveRoom& room);

// Starts the working state of a batch run of `settings` at epoch `epoch`
// in working phase `phase`, with `memory` as its working memory.
void start_batch_state(TrainerState& state, WorkingMemory& memory,
                       const TrainingSettings& settings, int epoch, int phase);

}  // namespace quillane::train

#endif
