#!/usr/bin/env bash
# Every test: the native suite (plain, with AddressSanitizer and
# UndefinedBehaviorSanitizer, with ThreadSanitizer, and with FMA
# contraction allowed on the command line), a short fuzzing pass, the
# cross-platform check, the R suite through R itself, the interactive page in
# headless Chromium, R CMD check and the R suite under valgrind.
#
#   bash scripts/test.sh           everything (what CI runs)
#   bash scripts/test.sh --quick   the plain native suite, the R suite, the
#                                  README's sessions and the browser test
#
# The full run sets QUILLANE_FULL_TESTS=true, which the R suite reads
# (full_test_run() in tests/testthat/helper-bounded-child.R): tables that
# cross every hostile case with every function then run whole; otherwise,
# and in a plain `Rscript scripts/run_r_tests.R`, each case meets one
# function in turn (the diagonal of the table).
set -euo pipefail
# A UTF-8 locale that every Debian system has: R reads the package's UTF-8
# sources in it, and a machine whose shell sets no locale would otherwise
# run in plain C.
export LANG=C.UTF-8
unset LC_ALL
cd "$(dirname "$0")/.."
quick=false
[ "${1:-}" = "--quick" ] && quick=true
$quick || export QUILLANE_FULL_TESTS=true
bash scripts/setup.sh
jobs=$(nproc)

run_native() {  # build directory, extra CMake options
  local dir=$1
  shift
  cmake -S tests/native -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > /dev/null
  cmake --build "$dir" -j "$jobs" > "$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }
  (cd "$dir" && ctest --output-on-failure --timeout 300 -j "$jobs")
}

# The differential tests run once per distance kernel; a kernel the CPU lacks
# shows as skipped.
kernels="portable"
for flag in avx2 avx512f; do
  if grep -qw "$flag" /proc/cpuinfo 2>/dev/null; then kernels="$kernels, ${flag%f}"; fi
done
echo "== native tests (distance kernels this CPU runs: $kernels; the others' cases are skipped)"
run_native tests/native/build
if ! $quick; then
  echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_native tests/native/build-sanitize -DQUILLANE_SANITIZE=ON
  echo "== native tests under ThreadSanitizer (the worker pool and the ordered blocks)"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_native tests/native/build-tsan -DQUILLANE_THREAD_SANITIZER=ON
  echo "== fuzzing the entry points under AddressSanitizer and UndefinedBehaviorSanitizer"
  bash scripts/fuzz.sh 15
  if grep -qw fma /proc/cpuinfo; then
    echo "== native tests with FMA contraction allowed on the command line"
    run_native tests/native/build-hostile-fp -DQUILLANE_HOSTILE_FP=ON
  fi
  bash scripts/cross_platform.sh
fi

echo "== R tests"
bash scripts/install.sh
Rscript scripts/run_r_tests.R
echo "== the README's R sessions print what it shows"
Rscript scripts/readme_session.R
echo "== the interactive page in headless Chromium"
bash scripts/browser_test.sh --installed
if ! $quick; then
  echo "== R CMD check"
  bash scripts/check_package.sh
  echo "== R tests under valgrind"
  bash scripts/valgrind_r_tests.sh
fi
