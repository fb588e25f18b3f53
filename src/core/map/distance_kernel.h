// The distance kernels of the nearest-node search, the choice between them,
// and the squared distances of a row to a run of nodes through one of them.
// Every kernel gives the same distances to the bit: each node's sum starts at
// 0.0 and takes the squared differences in ascending column order, with the
// nodes side by side in vector lanes that never meet, and no fused
// multiply-add. They differ only in speed, so the fastest one this CPU runs
// can be chosen at run time.
#ifndef QUILLANE_CORE_MAP_DISTANCE_KERNEL_H
#define QUILLANE_CORE_MAP_DISTANCE_KERNEL_H

// The AVX2 and AVX-512 kernels are built on x86-64 with compilers that can
// compile single functions for those instruction sets (the rest of the
// library keeps the baseline instruction set, so it runs on any CPU of the
// architecture). 32-bit x86 builds, whose maths the strict-arithmetic header
// retargets for the whole file, keep the portable kernel.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLANE_X86_KERNELS 1
#else
#define QUILLANE_X86_KERNELS 0
#endif

#include <cstddef>

namespace quillane::map {

enum class DistanceKernel {
  portable,  // plain C++ that the compiler vectorises for the baseline instruction set
  avx2,      // AVX2 intrinsics, four nodes per register; x86 CPUs with AVX2 only
  avx512,    // AVX-512F intrinsics, eight nodes per register; x86 CPUs with AVX-512F only
};

// Every kernel this build knows, from the slowest to the fastest, whether
// this CPU runs it or not.
inline constexpr DistanceKernel known_kernels[] = {DistanceKernel::portable, DistanceKernel::avx2,
                                                   DistanceKernel::avx512};

// "portable", "avx2" or "avx512".
const char* kernel_name(DistanceKernel kernel);

// Whether this build has the kernel and this CPU can run it. The portable
// kernel is always available.
bool kernel_available(DistanceKernel kernel);

// The kernels available here, from the slowest to the fastest: the portable
// one first. A fixed array, so the list needs no heap and no destructor.
struct KernelList {
  DistanceKernel kernels[sizeof known_kernels / sizeof known_kernels[0]];
  int count;
  const DistanceKernel* begin() const { return kernels; }
  const DistanceKernel* end() const { return kernels + count; }
};
KernelList available_kernels();

// The kernel to use for a setting of the environment variable
// QUILLANE_KERNEL (null when it is not set): the name of a kernel gives that
// kernel where it is available and otherwise the fastest available one below
// it ("avx512" on a CPU with AVX2 alone gives the AVX2 kernel); anything else
// gives the fastest available one.
DistanceKernel kernel_for_setting(const char* setting);

// The kernel for this process: kernel_for_setting of QUILLANE_KERNEL, read
// anew at each call.
DistanceKernel best_kernel();

// `kernel` when it is available, otherwise the portable kernel: a search
// never runs code this CPU lacks.
DistanceKernel usable_kernel(DistanceKernel kernel);

// A column-major matrix as the searches read it: element (row, c) is at
// values[row + c * ld].
struct MatrixRows {
  const double* values;
  int ld;
};

// Nodes per block: a search computes a block's distances into a buffer on
// the stack and then scans them in node order.
inline constexpr int block_nodes = 64;

// The squared distances of `width` consecutive nodes to a row, as the
// kernels compute them (block_kernels.h). Returns a lower bound of the sums
// that are not NaN, by which a search passes over a block without a
// candidate: the least of them (+infinity when there is none) or, from a
// kernel that cannot find it cheaply, 0.0.
using BlockKernel = double (*)(const double* row, std::ptrdiff_t row_step, const double* nodes,
                             std::ptrdiff_t column_step, int width, int n_cols, double scale,
                             double* sums);

// The block function of `kernel`, scaled (each difference times the scale)
// or not. The kernel must be available (usable_kernel).
BlockKernel block_kernel(DistanceKernel kernel, bool scaled);

// The same for `count` data rows against one run of nodes: row
// rows[i] of `data` (column c at data[rows[i] + c * data_ld]) gets its sums
// at sums + i * sum_stride and its bound at bounds[i * bound_stride]. Each
// node's weights are read once for several rows; every sum has the bits of
// the one-row kernel.
using RowsBlockKernel = void (*)(const double* data, std::ptrdiff_t data_ld, const int* rows,
                                 int count, const double* nodes, std::ptrdiff_t column_step,
                                 int width, int n_cols, double scale, double* sums,
                                 std::size_t sum_stride, double* bounds,
                                 std::size_t bound_stride);

// The several-row function of `kernel`, scaled or not; available kernels
// only.
RowsBlockKernel rows_block_kernel(DistanceKernel kernel, bool scaled);

// distances[j] = the sum over c = 0 .. n_cols - 1, from 0.0 in ascending
// order, of ((data[row, c] - weights[j, c]) x scale)^2 for j = 0 ..
// n_nodes - 1; with a scale of 1.0 the product is left out, which changes no
// bit. The kernel must be available. This is the first stage of every
// nearest-node search.
void node_distances(DistanceKernel kernel, MatrixRows data, int row, MatrixRows weights,
                    int n_nodes, int n_cols, double scale, double* distances);

}  // namespace quillane::map

#endif
