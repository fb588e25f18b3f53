#include "core/strict_fp.h"
#include "core/map/distance_kernel.h"

#include <cstdlib>
#include <cstring>

namespace quillane::map {
namespace {

bool cpu_has_avx2() {
#if QUILLANE_AVX2_KERNEL
  // The runtime's CPU model also asks the operating system whether it saves
  // the AVX registers. Initialising it is needed only before constructors
  // have run (a check at load time may come first) and harmless after.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

const char* kernel_name(DistanceKernel kernel) {
  switch (kernel) {
    case DistanceKernel::avx2:
      return "avx2";
    case DistanceKernel::portable:
      break;
  }
  return "portable";
}

bool kernel_available(DistanceKernel kernel) {
  switch (kernel) {
    case DistanceKernel::avx2:
      return cpu_has_avx2();
    case DistanceKernel::portable:
      break;
  }
  return true;
}

KernelList available_kernels() {
  KernelList list{{DistanceKernel::portable, DistanceKernel::portable}, 1};
  if (kernel_available(DistanceKernel::avx2)) list.kernels[list.count++] = DistanceKernel::avx2;
  return list;
}

DistanceKernel kernel_for_setting(const char* setting) {
  if (setting != nullptr && std::strcmp(setting, "portable") == 0) {
    return DistanceKernel::portable;
  }
  const KernelList list = available_kernels();
  return list.kernels[list.count - 1];
}

DistanceKernel best_kernel() { return kernel_for_setting(std::getenv("QUILLANE_KERNEL")); }

DistanceKernel usable_kernel(DistanceKernel kernel) {
  return kernel_available(kernel) ? kernel : DistanceKernel::portable;
}

}  // namespace quillane::map
