// Mapping data rows onto a trained map on several threads, with the results
// of map_rows to the bit: the same nodes, distances and hits, the same
// draws in the same order, and so the same next random number.
//
// The threads record the rows' ties (tie_records.h) block by block, and the
// calling thread replays the blocks in row order as they come, making every
// draw (ordered_blocks.h). Only the calling thread calls the host.
#ifndef QUILLANE_CORE_MAP_PARALLEL_MAPPING_H
#define QUILLANE_CORE_MAP_PARALLEL_MAPPING_H

#include "core/map/distance_kernel.h"

namespace quillane::map {

// map_rows(n_rows, n_nodes, n_cols, data, weights, row_node, row_dist, hits,
// kernel, poll_every) on up to `threads` threads. With one thread, or too
// little work for more to pay, it is map_rows itself. Otherwise the calling
// thread polls for an interrupt between the blocks it records, and on one
// stops the workers before it leaves; the rows replayed by then are
// complete, later ones untouched. A row that no node qualifies for
// raises as in map_rows, once the workers have stopped.
void map_rows_threaded(int n_rows, int n_nodes, int n_cols, const double* data,
                       const double* weights, double* row_node, double* row_dist, double* hits,
                       DistanceKernel kernel, int poll_every, int threads);

// Squared differences (rows x nodes x columns) below which the threaded
// mapping stays on the calling thread: starting threads would cost more than
// they could save.
inline constexpr double least_threaded_work = 1 << 22;

}  // namespace quillane::map

#endif
