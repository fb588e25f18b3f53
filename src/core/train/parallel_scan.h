// The nearest-node search of a training sample split over threads, for
// large maps: the threads compute the distances of consecutive blocks of
// nodes, and the calling thread then scans all of them in node order with
// the tie band, drawing as the search on one thread draws. Each node's
// distance is the same sum in the same column order, so the results are the
// same to the bit.
//
// The threads start once per training call, with the first sample whose map
// is large enough, and are woken for every such sample; between samples
// they spin for a moment and then sleep. The pool is plain data in transient
// memory (see worker_pool.h).
#ifndef QUILLANE_CORE_TRAIN_PARALLEL_SCAN_H
#define QUILLANE_CORE_TRAIN_PARALLEL_SCAN_H

#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"
#include "core/train/training_run.h"

namespace quillane::train {

struct ScanPool;

// A pool for the call's searches when the map can ever grow large enough
// to split them (settings.threads and min_nodes_to_split); otherwise null,
// and every search stays on the calling thread.
ScanPool* start_scan_pool(const TrainingSettings& settings);

// find_nearest_node(data, row, weights, n_nodes, n_cols, scale, kernel),
// split over the pool's threads when the map is large enough, else on the
// calling thread alone.
map::NearestNode sample_nearest_node(ScanPool* pool, map::MatrixRows data, int row,
                                     map::MatrixRows weights, int n_nodes, int n_cols,
                                     double scale, map::DistanceKernel kernel);

// One block of a search's distance pass: the sums of nodes first .. first +
// width - 1 into sums[0 .. width - 1] and, for a pass that keeps a second
// set beside them, into kept[0 .. width - 1]. Returns a lower bound of the
// sums that are not NaN (0.0 when it knows none). Runs on any thread: it
// may read the call's matrices but calls no host service.
using BlockPass = double (*)(const void* context, int first, int width, double* sums,
                             double* kept);

// The sums of a pass over all blocks, block j's at offset j x block_nodes,
// its bound at bounds[j x bound_step].
struct SplitSums {
  const double* sums;
  const double* kept;
  const double* bounds;
  int bound_step;
};

// Runs `pass` over the blocks of n_nodes nodes split over the pool's
// threads, when the map is large enough and the threads run, and gives
// their sums (`keeps` asks for room for the kept set); false otherwise, and
// the caller runs the pass on its own thread.
bool split_block_pass(ScanPool* pool, int n_nodes, BlockPass pass, const void* context,
                      bool keeps, SplitSums& sums);

// Stops the pool's threads; nothing for a null pool.
void stop_scan_pool(ScanPool* pool);

}  // namespace quillane::train

#endif
