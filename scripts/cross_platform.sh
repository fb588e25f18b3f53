#!/usr/bin/env bash
# Cross-platform check: builds the core with the R-free driver in tests/cross
# for several processors, compilers and flags, runs each build (under
# qemu-user for other processors, and for i686 on a kernel that runs no
# 32-bit programs, pinned to one host processor and limited in time) and compares its digests of every output vector (raw bits, NaNs
# included) with those of the x86-64 GCC build, and those with the digests
# stored in tests/cross/x86_64_digests.txt. Every build must give the
# same bits and pass the load-time arithmetic check, except those that must
# be seen to fail: two control builds without the strict-arithmetic pragmas
# (aarch64 with -ffp-contract=fast, and i686 with its default x87 maths),
# whose results must differ and which the arithmetic check must refuse, and a
# clang build with -ffp-contract=fast, which overrides the pragmas and which
# the arithmetic check must refuse.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
echo "== cross-platform check: processors, compilers and flags against x86-64 GCC -O2"

# Toolchains, installed where missing.
needed=(g++ clang qemu-user g++-aarch64-linux-gnu g++-powerpc64le-linux-gnu g++-s390x-linux-gnu
        g++-i686-linux-gnu g++-riscv64-linux-gnu)
missing=()
for package in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
    "${missing[@]}" > /dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillane-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The driver runs on the native tests' host, with its calling-rule checks.
sources=(src/core/*/*.cpp tests/cross/*.cpp tests/native/test_host.cpp)
strict_includes="-Isrc -Itests/cross -Itests/native"
# The control build finds tests/cross/control/core/strict_fp.h, a header
# without the pragmas, before the core's own.
control_includes="-Itests/cross/control -Isrc -Itests/cross -Itests/native"

has_cpu_flag() { grep -qw "$1" /proc/cpuinfo; }

# name | compiler | flags | includes | how to run | expectation
# Expectations: same (same digests, check passes), differs (some digest
# differs), refused (the arithmetic check refuses the build).
builds=(
  "x86-64 gcc -O2|g++|-O2|$strict_includes||reference"
  "x86-64 gcc -O3|g++|-O3|$strict_includes||same"
  "x86-64 clang -O2|clang++|-O2|$strict_includes||same"
  "i686 gcc -O2 (x87 by default)|i686-linux-gnu-g++|-O2|$strict_includes|i686|same"
  "i686 gcc -O3 (x87 by default)|i686-linux-gnu-g++|-O3|$strict_includes|i686|same"
  "aarch64 gcc -O2|aarch64-linux-gnu-g++|-O2|$strict_includes|qemu-aarch64|same"
  "aarch64 gcc -O3 SVE|aarch64-linux-gnu-g++|-O3 -march=armv8.2-a+sve|$strict_includes|sve|same"
  "ppc64le gcc -O2|powerpc64le-linux-gnu-g++|-O2|$strict_includes|qemu-ppc64le|same"
  "ppc64le gcc -O3 POWER9|powerpc64le-linux-gnu-g++|-O3 -mcpu=power9|$strict_includes|qemu-ppc64le -cpu power9|same"
  "s390x gcc -O2|s390x-linux-gnu-g++|-O2|$strict_includes|qemu-s390x|same"
  "riscv64 gcc -O2|riscv64-linux-gnu-g++|-O2|$strict_includes|qemu-riscv64|same"
  "riscv64 gcc -O3|riscv64-linux-gnu-g++|-O3|$strict_includes|qemu-riscv64|same"
  "aarch64 gcc -O2 -ffp-contract=fast without the pragmas (control)|aarch64-linux-gnu-g++|-O2 -ffp-contract=fast|$control_includes|qemu-aarch64|differs"
  "i686 gcc -O2 without the pragmas (control)|i686-linux-gnu-g++|-O2|$control_includes|i686|differs"
)
if has_cpu_flag fma && has_cpu_flag avx2; then
  builds+=(
    "x86-64 gcc -O2 -march=haswell -ffp-contract=fast|g++|-O2 -march=haswell -ffp-contract=fast|$strict_includes||same"
    "x86-64 clang -O2 -mfma -ffp-contract=on|clang++|-O2 -mfma -ffp-contract=on|$strict_includes||same"
    "x86-64 clang -O2 -mfma -ffp-contract=fast|clang++|-O2 -mfma -ffp-contract=fast|$strict_includes||refused"
  )
else
  echo "(this processor has no FMA and AVX2: the x86-64 FMA builds are left out)"
fi

# Compile every source of every build in parallel, then link each build.
commands="$work/compile"
: > "$commands"
for b in "${!builds[@]}"; do
  IFS='|' read -r _ compiler flags includes _ _ <<< "${builds[$b]}"
  mkdir -p "$work/$b"
  for source in "${sources[@]}"; do
    object="$work/$b/$(echo "$source" | tr / _).o"
    echo "$compiler -std=c++17 $flags $includes -c $source -o $object" >> "$commands"
  done
done
if ! xargs -P "$jobs" -I{} sh -c '{} 2>> '"$work"'/compile.log' < "$commands"; then
  cat "$work/compile.log"
  exit 1
fi
for b in "${!builds[@]}"; do
  IFS='|' read -r name compiler flags _ _ _ <<< "${builds[$b]}"
  $compiler $flags -static -pthread "$work/$b"/*.o -o "$work/$b/driver" 2>> "$work/compile.log" \
    || { cat "$work/compile.log"; echo "linking failed: $name"; exit 1; }
done

# Emulated runs are pinned to one processor and limited in time. qemu-user
# emulating aarch64 on an x86 host lets a seq_cst store pass a later seq_cst
# load between threads (the hardware it emulates forbids it), which can make
# the worker pool of the threaded cases miss a wake-up and wait; on one host
# processor the threads take turns and the emulated order holds. The limit
# turns any hang of an emulator into a reported failure instead of a stuck
# job: the driver takes seconds natively.
emulated_cpu=$(taskset -pc $$ | sed 's/.*: //' | cut -d, -f1 | cut -d- -f1)
emulator_limit=600
emulate() {  # output file, command...
  local out=$1 status=0
  shift
  taskset -c "$emulated_cpu" timeout "$emulator_limit" "$@" > "$out" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "  the emulator ($1) did not finish within $emulator_limit s: an emulator hang, not a result"
  fi
  return "$status"
}

run_build() {  # index, output file
  local runner
  IFS='|' read -r _ _ _ _ runner _ <<< "${builds[$1]}"
  case "$runner" in
    "") "$work/$1/driver" > "$2" ;;
    i686)  # natively where the kernel runs 32-bit x86 programs, else emulated
      local status=0
      "$work/$1/driver" > "$2" 2> /dev/null || status=$?
      if [ "$status" -eq 126 ]; then
        emulate "$2" qemu-i386 "$work/$1/driver"
      else
        return "$status"
      fi ;;
    sve)  # the same binary at four SVE vector lengths, which must agree
      local vl
      for vl in 16 32 64 256; do
        emulate "$2.$vl" qemu-aarch64 -cpu "max,sve-default-vector-length=$vl" "$work/$1/driver" \
          || return 1
        cmp -s "$2.16" "$2.$vl" || { echo "  SVE vector length $vl bytes differs"; return 1; }
      done
      cp "$2.16" "$2" ;;
    *) # shellcheck disable=SC2086  # the runner's words are its command and options
      emulate "$2" $runner "$work/$1/driver" ;;
  esac
}

# Vector lines are the indented lines of the driver's output.
count_vectors() { grep -c '^  ' "$1"; }
count_differing() { paste -d '\n' "$1" "$2" | awk 'NR % 2 == 1 { a = $0 } NR % 2 == 0 && a ~ /^  / && a != $0 { n++ } END { print n + 0 }'; }

# What the arithmetic check found: the canary, its result and the cause.
refusal() { echo "$1" | grep -o ': the .* give[s]* it' | cut -c3-; }

reference="$work/reference.txt"
# The reference build's output as of the last commit that meant to change
# it: a commit that changes any output bit fails here until it updates it.
stored=tests/cross/x86_64_digests.txt
failures=0
for b in "${!builds[@]}"; do
  IFS='|' read -r name _ _ _ _ expect <<< "${builds[$b]}"
  out="$work/$b.txt"
  if ! run_build "$b" "$out"; then
    echo "FAIL  $name: the driver did not run"
    failures=$((failures + 1))
    continue
  fi
  check=$(head -1 "$out")
  if [ "$expect" = reference ]; then
    cp "$out" "$reference"
    vectors=$(count_vectors "$reference")
    echo "ok    $name: reference, $vectors vectors in $(grep -c '^case ' "$reference") cases; $check"
    [ "$check" = "arithmetic check: strict" ] || { echo "FAIL  the reference build is refused"; failures=$((failures + 1)); }
    if cmp -s "$reference" "$stored"; then
      echo "ok    $name: the same bits as the digests stored in $stored"
    else
      echo "FAIL  $name: $(count_differing "$stored" "$reference") of $vectors vectors differ from the digests stored in $stored"
      echo "      (a change of output that is meant replaces that file with this build's output)"
      diff "$stored" "$reference" | head -20 || true
      failures=$((failures + 1))
    fi
    continue
  fi
  differing=$(count_differing "$reference" "$out")
  [ "$(wc -l < "$out")" -eq "$(wc -l < "$reference")" ] || differing="(its output has another shape)"
  case "$expect" in
    same)
      if [ "$differing" = 0 ] && cmp -s "$reference" "$out"; then
        echo "ok    $name: same bits in all $vectors vectors; $check"
      else
        echo "FAIL  $name: $differing of $vectors vectors differ; $check"
        diff "$reference" "$out" | head -20 || true
        failures=$((failures + 1))
      fi ;;
    differs)
      if [ "$differing" != 0 ] && [ "$check" != "arithmetic check: strict" ]; then
        echo "ok    $name: differs, as it must, in $differing of $vectors vectors, and the arithmetic check refuses it"
        echo "      $(refusal "$check")"
      else
        echo "FAIL  $name: $differing of $vectors vectors differ; $check"
        echo "      (a control must give other bits and be refused, or the check is not seen to be able to fail)"
        failures=$((failures + 1))
      fi ;;
    refused)
      if [ "$check" != "arithmetic check: strict" ]; then
        echo "ok    $name: refused by the arithmetic check, as it must be ($differing of $vectors vectors differ)"
        echo "      $(refusal "$check")"
      else
        echo "FAIL  $name: passed the arithmetic check ($differing of $vectors vectors differ)"
        failures=$((failures + 1))
      fi ;;
  esac
done
if [ "$failures" -gt 0 ]; then
  echo "cross-platform check: $failures build(s) failed"
  exit 1
fi
echo "cross-platform check: every build as expected"
