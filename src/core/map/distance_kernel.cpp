#include "core/strict_fp.h"
#include "core/map/distance_kernel.h"

#include <cstdlib>
#include <cstring>

#include "core/map/block_kernels.h"

namespace quillane::map {
namespace {

bool cpu_has_avx2() {
#if QUILLANE_X86_KERNELS
  // The runtime's CPU model also asks the operating system whether it saves
  // the AVX registers. Initialising it is needed only before constructors
  // have run (a check at load time may come first) and harmless after.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Likewise for the 512-bit registers. Valgrind, which runs no AVX-512 code,
// reports a CPU without it.
bool cpu_has_avx512() {
#if QUILLANE_X86_KERNELS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

// The portable kernel returns 0.0, a lower bound of any sum: finding the
// least sum without vector instructions would cost more than the scan it
// could save.
template <bool scaled>
double portable_block(const double* row, std::ptrdiff_t row_step, const double* nodes,
                      std::ptrdiff_t column_step, int width, int n_cols, double scale,
                      double* sums) {
  portable_block_distances<scaled>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
  return 0.0;
}

// The portable kernel's rows one after the other: its block loop keeps
// the weights in cache for the next row.
template <bool scaled>
void portable_rows_block(const double* data, std::ptrdiff_t data_ld, const int* rows, int count,
                         const double* nodes, std::ptrdiff_t column_step, int width, int n_cols,
                         double scale, double* sums, std::size_t sum_stride, double* bounds,
                         std::size_t bound_stride) {
  for (int i = 0; i < count; ++i) {
    bounds[i * bound_stride] =
        portable_block<scaled>(data + rows[i], data_ld, nodes, column_step, width, n_cols, scale,
                               sums + i * sum_stride);
  }
}

}  // namespace

const char* kernel_name(DistanceKernel kernel) {
  switch (kernel) {
    case DistanceKernel::avx2:
      return "avx2";
    case DistanceKernel::avx512:
      return "avx512";
    case DistanceKernel::portable:
      break;
  }
  return "portable";
}

bool kernel_available(DistanceKernel kernel) {
  switch (kernel) {
    case DistanceKernel::avx2:
      return cpu_has_avx2();
    case DistanceKernel::avx512:
      return cpu_has_avx512();
    case DistanceKernel::portable:
      break;
  }
  return true;
}

KernelList available_kernels() {
  // The portable kernel, first of the known ones, is always available.
  KernelList list{};
  for (DistanceKernel kernel : known_kernels) {
    if (kernel_available(kernel)) list.kernels[list.count++] = kernel;
  }
  return list;
}

DistanceKernel kernel_for_setting(const char* setting) {
  const KernelList list = available_kernels();
  // The named kernel caps the choice: the fastest available one up to it
  // (the list runs from the slowest to the fastest).
  for (DistanceKernel named : known_kernels) {
    if (setting == nullptr || std::strcmp(setting, kernel_name(named)) != 0) continue;
    DistanceKernel chosen = DistanceKernel::portable;
    for (DistanceKernel k : list) {
      if (static_cast<int>(k) <= static_cast<int>(named)) chosen = k;
    }
    return chosen;
  }
  return list.kernels[list.count - 1];
}

DistanceKernel best_kernel() { return kernel_for_setting(std::getenv("QUILLANE_KERNEL")); }

DistanceKernel usable_kernel(DistanceKernel kernel) {
  return kernel_available(kernel) ? kernel : DistanceKernel::portable;
}

BlockKernel block_kernel(DistanceKernel kernel, bool scaled) {
#if QUILLANE_X86_KERNELS
  if (kernel == DistanceKernel::avx2) {
    return scaled ? &avx2_block_distances_scaled : &avx2_block_distances;
  }
  if (kernel == DistanceKernel::avx512) {
    return scaled ? &avx512_block_distances_scaled : &avx512_block_distances;
  }
#else
  (void)kernel;
#endif
  return scaled ? &portable_block<true> : &portable_block<false>;
}

RowsBlockKernel rows_block_kernel(DistanceKernel kernel, bool scaled) {
#if QUILLANE_X86_KERNELS
  if (kernel == DistanceKernel::avx2) {
    return scaled ? &avx2_rows_block_distances_scaled : &avx2_rows_block_distances;
  }
  if (kernel == DistanceKernel::avx512) {
    return scaled ? &avx512_rows_block_distances_scaled : &avx512_rows_block_distances;
  }
#else
  (void)kernel;
#endif
  return scaled ? &portable_rows_block<true> : &portable_rows_block<false>;
}

void node_distances(DistanceKernel kernel, MatrixRows data, int row, MatrixRows weights,
                    int n_nodes, int n_cols, double scale, double* distances) {
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const BlockKernel block = block_kernel(kernel, scale != 1.0);
  for (int j = 0; j < n_nodes; j += block_nodes) {
    const int width = n_nodes - j < block_nodes ? n_nodes - j : block_nodes;
    block(data.values + row, data.ld, weights.values + j, weights.ld, width, n_cols, scale,
          distances + j);
  }
}

}  // namespace quillane::map
