// Check, run when the package loads, that this build computes in strict IEEE
// binary64: every operation rounded to double in the written order, no fused
// multiply-add, no excess precision. Canary operations run through the core
// on inputs for which the strict, the fused and the x87 extended-precision
// results all differ; a build that gives anything but the strict result is
// refused, with a message that names the likely cause. This catches what no
// macro shows at compile time, such as clang's -ffp-contract=fast, which
// overrides the pragmas of core/strict_fp.h.
//
// The canaries touch no host service: no draws (every search is won by
// strict improvements, never by a tie), no printing, no allocation.
#ifndef QUILLANE_CORE_SELF_CHECK_ARITHMETIC_CHECK_H
#define QUILLANE_CORE_SELF_CHECK_ARITHMETIC_CHECK_H

#include <cstdint>

#include "core/map/nearest_node.h"

namespace quillane::self_check {

// A nearest-node search with the arguments of map::find_nearest_node.
using NearestNodeSearch = map::NearestNode (*)(map::MatrixRows data, int row,
                                               map::MatrixRows weights, int n_nodes, int n_cols,
                                               double scale);

struct SearchCanary {
  const char* name;  // as the message names it, e.g. "the nearest-node search"
  NearestNodeSearch search;
};

// The operations the canaries run: each takes the canary's inputs and
// returns what the build computes from them.
struct ArithmeticProbes {
  const SearchCanary* searches;  // each is run on node blocks of several sizes
  int search_count;
  // One weight w moved towards x: ((x - w) x rate) x adrate + w, as the
  // trainer updates a data weight and a response weight.
  double (*data_weight_update)(double x, double w, double rate, double adrate);
  double (*response_weight_update)(double x, double w, double rate, double adrate);
  double (*growing_rate)(double rate, int nodes, double rate_decay);
  double (*smoothing_rate)(std::int64_t samples_before, std::int64_t total_samples);
};

// The probes of this build: every search it contains and the trainer's own
// updates and schedules. A further distance kernel is covered by one more
// line in the search table of core_canaries.cpp.
ArithmeticProbes core_probes();

// Runs every canary; nullptr when each gives its strict result, else a
// message (in a static buffer) naming the first that does not and the likely
// cause.
const char* check_arithmetic(const ArithmeticProbes& probes);

// check_arithmetic(core_probes()).
const char* check_build_arithmetic();

}  // namespace quillane::self_check

#endif
