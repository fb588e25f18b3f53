#!/usr/bin/env bash
# Runs the whole R suite under valgrind's memcheck, error paths included
# (capacity error, NaN rows, row-count mismatch, runs ended by a time limit).
# Fails on any invalid read or write, any use of uninitialised memory and any
# definitely lost block, and on a failing test; prints valgrind's error and
# leak summary and the time the run took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh valgrind
bash scripts/install.sh
log=.lib/valgrind.log
suppressions=.lib/valgrind.supp

# The plot tests draw on the cairo PNG device, whose font look-ups leave
# blocks of fontconfig's pattern cache unfreed at exit. Those are the system
# library's leaks; a leak with fontconfig in its allocation stack cannot come
# from the package.
#
# R's graphics engine clips polygons that reach past the plot region in
# GEPolygon, whose clipping code branches on values it has not set (seen with
# R 4.2.2 when a view's cells meet the plot's edge). Those branches are inside
# R and depend on nothing the package passes but the polygon's coordinates.
cat > "$suppressions" <<'EOF'
{
   fontconfig-pattern-cache
   Memcheck:Leak
   match-leak-kinds: definite,indirect,possible
   ...
   obj:*/libfontconfig.so*
}
{
   r-graphics-engine-polygon-clipping
   Memcheck:Cond
   ...
   fun:GEPolygon
}
EOF

started=$(date +%s)
# The tables of maps refused before any native call are skipped: valgrind
# has nothing to check in them (see skip_in_valgrind_pass()).
QUILLANE_VALGRIND=true R -d "valgrind --leak-check=full --errors-for-leak-kinds=definite --track-origins=no \
  --suppressions=$suppressions --error-exitcode=99 --log-file=$log" \
  --vanilla --slave -f scripts/run_r_tests.R && status=0 || status=$?
elapsed=$(($(date +%s) - started))

grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:" "$log" \
  | sed -E 's/^==[0-9]+== +//'
echo "R suite under valgrind: ${elapsed} s"
case "$status" in
  0) ;;
  99)
    echo "valgrind reported errors; their records follow (whole log: $log)"
    # Every record that counts as an error: invalid accesses, uninitialised
    # values, definite leaks. Each ends at the blank line valgrind writes.
    awk '/^==[0-9]+== (Invalid|Conditional|Use of uninitialised|Syscall param|Mismatched|.*definitely lost in loss record)/ {show = 1}
         show {print}
         /^==[0-9]+== *$/ {show = 0}' "$log" | head -n 400
    ;;
  *) echo "the R suite failed under valgrind (exit $status)" ;;
esac
exit "$status"
