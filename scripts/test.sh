#!/usr/bin/env bash
# Every test: the native suite (plain, with the sanitizers, and with FMA
# contraction allowed on the command line), the cross-platform check and the
# R suite through R itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

run_native() {  # build directory, extra CMake options
  local dir=$1
  shift
  cmake -S tests/native -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > /dev/null
  cmake --build "$dir" -j "$jobs" > "$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== native tests"
run_native tests/native/build
echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_native tests/native/build-sanitize -DQUILLANE_SANITIZE=ON
echo "== fuzzing the entry points under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/fuzz.sh 15
if grep -qw fma /proc/cpuinfo; then
  echo "== native tests with FMA contraction allowed on the command line"
  run_native tests/native/build-hostile-fp -DQUILLANE_HOSTILE_FP=ON
fi
bash scripts/cross_platform.sh

echo "== R tests"
bash scripts/install.sh
Rscript scripts/run_r_tests.R
echo "== R CMD check"
bash scripts/check_package.sh
echo "== R tests under valgrind"
bash scripts/valgrind_r_tests.sh
