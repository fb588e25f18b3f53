// The quality measures of a map on data rows on several threads, with the
// bits of map_quality: each thread computes the terms of whole rows (and of
// whole columns), and the calling thread sums them in row (and column)
// order, as map_quality does. The measures make no draws.
#ifndef QUILLANE_CORE_MAP_PARALLEL_QUALITY_H
#define QUILLANE_CORE_MAP_PARALLEL_QUALITY_H

#include "core/map/map_quality.h"

namespace quillane::map {

// map_quality(input) on up to `threads` threads; with one thread, or too
// little work for more to pay, map_quality itself. The calling thread polls
// for an interrupt between the blocks it takes, and on one stops the
// workers before it leaves.
MapQuality map_quality_threaded(const QualityInput& input, int threads);

}  // namespace quillane::map

#endif
