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

// Stops the pool's threads; nothing for a null pool.
void stop_scan_pool(ScanPool* pool);

}  // namespace quillane::train

#endif
