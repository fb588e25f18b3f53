// The three calls of the by-pointer entry points, run with a chosen distance
// kernel. The entry points themselves always use the portable kernel; the
// front end chooses the kernel through the settings block, and these twins
// do the same, so that a test or the benchmark can run any kernel on exactly
// the calls it makes of the entry points.
#ifndef QUILLANE_TEST_KERNEL_ENTRY_POINTS_H
#define QUILLANE_TEST_KERNEL_ENTRY_POINTS_H

#include <ostream>

#include "core/map/distance_kernel.h"

namespace kernel_entry_points {

using TrainFn = void (*)(double*, double*, double*, int*, int*, int*, double*, double*, double*,
                         double*, int*, double*, double*, double*, int*, void*, double*, int*,
                         int*, int*);
using TrainXyFn = void (*)(double*, double*, double*, int*, int*, int*, double*, double*,
                           double*, double*, int*, double*, double*, double*, int*, void*,
                           double*, int*, int*, int*, double*, int*, int*, double*);
using MapFn = void (*)(int*, int*, int*, double*, double*, double*, double*, double*);

struct EntryPoints {
  TrainFn train;        // as som_train_loop
  TrainXyFn train_xy;   // as som_train_loop_xy
  MapFn map;            // as map_data
};

// For the portable kernel the entry points themselves; for another kernel,
// twins that build the same settings with that kernel.
EntryPoints for_kernel(quillane::map::DistanceKernel kernel);

// The last of available_kernels(): the one the front end would choose.
quillane::map::DistanceKernel fastest_kernel();

// Every kernel this build knows, available here or not.
inline constexpr const auto& all_kernels = quillane::map::known_kernels;

}  // namespace kernel_entry_points

namespace quillane::map {
// Test output names the kernel.
inline void PrintTo(DistanceKernel kernel, std::ostream* out) { *out << kernel_name(kernel); }
}  // namespace quillane::map

#endif
