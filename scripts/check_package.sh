#!/usr/bin/env bash
# Builds the source package (vignette included) and runs R CMD check
# --as-cran on it without network access to CRAN: the incoming checks that
# need the network are off. Fails when the check reports any ERROR, WARNING
# or NOTE.
set -euo pipefail
# A UTF-8 locale that every Debian system has: R reads the package's UTF-8
# sources in it, and a machine whose shell sets no locale would otherwise
# run in plain C.
export LANG=C.UTF-8
unset LC_ALL
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

R CMD build "$root" > build.log 2>&1 || { cat build.log; exit 1; }
tarball=$(ls Quillane_*.tar.gz)

# An empty local repository, so that the check's dependency look-ups stay off
# the network.
mkdir -p repo/src/contrib
: > repo/src/contrib/PACKAGES
printf 'options(repos = c(CRAN = "file://%s/repo"))\n' "$work" > profile.R
export R_PROFILE_USER="$work/profile.R"
export _R_CHECK_CRAN_INCOMING_=false
export _R_CHECK_CRAN_INCOMING_REMOTE_=false
export _R_CHECK_SYSTEM_CLOCK_=false
export _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false
status=0
R CMD check --as-cran --no-manual "$tarball" > check.log 2>&1 || status=$?
cat check.log
if [ "$status" -ne 0 ]; then
  echo "R CMD check failed (exit $status)"
  for log in Quillane.Rcheck/00install.out Quillane.Rcheck/tests/*.Rout.fail; do
    [ -f "$log" ] && { echo "== $log"; tail -n 60 "$log"; }
  done
  exit 1
fi
if grep -Eq '^Status: .*(ERROR|WARNING|NOTE)' check.log; then
  echo "R CMD check reported problems"
  exit 1
fi
grep -q '^Status: OK' check.log || { echo "R CMD check gave no status"; exit 1; }
