#!/usr/bin/env bash
# Fuzzes the three entry points under AddressSanitizer and
# UndefinedBehaviorSanitizer: builds the libFuzzer drivers of tests/fuzz with
# clang and runs each for a time box, starting from its committed corpus and
# the reproducers of earlier findings. Fails on any crash, sanitizer report,
# broken invariant or hang, and prints the executions of each target.
#
#   bash scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
bash scripts/setup.sh clang libclang-rt-14-dev

build=build/fuzz
mkdir -p "$build"
cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" > "$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The targets run side by side; new inputs go to a working corpus under the
# build directory, so the committed corpus only changes by hand.
targets=(train train_xy map_data)
pids=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  mkdir -p "$work" "$build/artifacts"
  inputs=("$work")
  for seeds in "tests/fuzz/corpus/$target" "tests/fuzz/crashes/$target"; do
    if [ -d "$seeds" ]; then inputs+=("$seeds"); fi
  done
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -max_len=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${inputs[@]}" \
    > "$build/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/$target.log"
  status=0
  wait "${pids[$i]}" || status=$?
  executions=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  if [ "$status" -ne 0 ] || grep -qE 'runtime error|ERROR: AddressSanitizer|ERROR: LeakSanitizer|invariant failed' "$log"; then
    echo "fuzz_$target: FAILED (exit $status) after ${executions:-an unknown number of} executions; log $log"
    grep -E 'runtime error|ERROR:|SUMMARY|invariant failed|Test unit written' "$log" | head -20 || true
    failed=1
  else
    echo "fuzz_$target: $executions executions in ${seconds} s, no crash and no sanitizer report"
  fi
done
exit "$failed"
