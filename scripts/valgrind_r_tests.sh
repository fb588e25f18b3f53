#!/usr/bin/env bash
# Runs the R suite under valgrind: fails on any invalid read or write, any use
# of uninitialised memory, and any definitely lost block.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh valgrind
bash scripts/install.sh
log=.lib/valgrind.log
R -d "valgrind --leak-check=full --errors-for-leak-kinds=definite --track-origins=no \
  --error-exitcode=99 --log-file=$log" --vanilla --slave -f scripts/run_r_tests.R \
  && status=0 || status=$?
grep -E "ERROR SUMMARY|definitely lost" "$log" | tail -n 2
exit "$status"
