#!/usr/bin/env bash
# Benchmark: the library against the straightforward implementation, the
# bare distance loop and the peer kohonen::som, and how well the maps keep the
# data's layout beside kohonen (bench/ordered_maps.R), printed as tables. The native
# parts are built with the compiler and flags R builds packages with (-O2,
# no -march). Takes several minutes; `--quick` runs one short round, and a
# section name (kernels, training, smoothing, paths, growing, map, threads, peer,
# grow, memory, small, ordered, clusters, size, sources, check) runs that table alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh r-cran-kohonen r-cran-class r-cran-mlbench > /dev/null
bash scripts/install.sh

out=bench/build
mkdir -p "$out"
cxx=$(R CMD config CXX17)
std=$(R CMD config CXX17STD)
flags=$(R CMD config CXX17FLAGS)
pic=$(R CMD config CXXPICFLAGS)
# shellcheck disable=SC2086
$cxx $std $flags $pic -Isrc -Itests/native -Ibench \
  src/core/*/*.cpp tests/native/kernel_entry_points.cpp \
  tests/native/oracle/*.cpp bench/oracle_entry_points.cpp bench/bench_host.cpp \
  bench/benchmark.cpp bench/threads_bench.cpp -pthread -o "$out/benchmark"

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "Compiler: $($cxx --version | head -1); flags: $std $flags $pic"
# The portable kernel must vectorise under R's own flags, and the AVX2 and
# AVX-512 kernels must come out as such code under them although they name
# no -march.
# shellcheck disable=SC2086
vectorised=$($cxx $std $flags $pic -Isrc -fopt-info-vec-optimized -c src/core/map/distance_kernel.cpp \
  -o "$out/distance_kernel.o" 2>&1 | grep -c "vectorized" || true)
# shellcheck disable=SC2086
$cxx $std $flags $pic -Isrc -c src/core/map/avx2_kernel.cpp -o "$out/avx2_kernel.o"
wide=$(objdump -d "$out/avx2_kernel.o" 2>/dev/null | grep -c "ymm" || true)
# shellcheck disable=SC2086
$cxx $std $flags $pic -Isrc -c src/core/map/avx512_kernel.cpp -o "$out/avx512_kernel.o"
widest=$(objdump -d "$out/avx512_kernel.o" 2>/dev/null | grep -c "zmm" || true)
echo "Portable kernel: $vectorised vectorised blocks; AVX2 kernel: $wide instructions on 256-bit registers; AVX-512 kernel: $widest on 512-bit registers"
"$out/benchmark" "$@"
Rscript bench/peer_kohonen.R "$@"
Rscript bench/peer_grow.R "$@"
Rscript bench/memory.R "$@"
Rscript bench/small_calls.R "$@"
Rscript bench/ordered_maps.R "$@"
Rscript bench/cluster_classes.R "$@"
Rscript bench/map_size.R "$@"
Rscript bench/radius.R "$@"
Rscript bench/predict_threads.R "$@"
Rscript bench/threads_bench.R "$@"
Rscript bench/map_sources.R "$@"
Rscript bench/map_check.R "$@"
