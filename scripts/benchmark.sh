#!/usr/bin/env bash
# Benchmark: the library against the straightforward implementation, the
# bare distance loop and the peer kohonen::som, printed as tables. The native
# parts are built with the compiler and flags R builds packages with (-O2,
# no -march). Takes several minutes; `--quick` runs one short round, and a
# section name (smoothing, paths, growing, map, peer) runs that table alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh r-cran-kohonen > /dev/null
bash scripts/install.sh

out=bench/build
mkdir -p "$out"
cxx=$(R CMD config CXX17)
std=$(R CMD config CXX17STD)
flags=$(R CMD config CXX17FLAGS)
pic=$(R CMD config CXXPICFLAGS)
# shellcheck disable=SC2086
$cxx $std $flags $pic -Isrc -Itests/native -Ibench \
  src/core/*/*.cpp src/r/c_entry_points.cpp \
  tests/native/oracle/*.cpp bench/bench_host.cpp bench/benchmark.cpp -o "$out/benchmark"

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "Compiler: $($cxx --version | head -1); flags: $std $flags $pic"
# The block kernel must vectorise under R's own flags.
# shellcheck disable=SC2086
vectorised=$($cxx $std $flags $pic -Isrc -fopt-info-vec-optimized -c src/core/map/nearest_node.cpp \
  -o "$out/nearest_node.o" 2>&1 | grep -c "loop vectorized" || true)
echo "Nearest-node search: $vectorised loops vectorised under these flags"
"$out/benchmark" "$@"
Rscript bench/peer_kohonen.R "$@"
