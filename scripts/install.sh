#!/usr/bin/env bash
# Builds and installs the package into the project-local library .lib.
#
#   bash scripts/install.sh              install from the source tree (quick)
#   bash scripts/install.sh --vignette   build the source package first, so
#                                        that the installed package holds the
#                                        built vignette (vignette("quillane"))
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p .lib
if [ "${1:-}" = "--vignette" ]; then
  root=$(pwd)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # R CMD build knits the vignette with the package it installs for itself.
  (cd "$work" && R CMD build "$root" > "$root/.lib/build.log" 2>&1) \
    || { cat .lib/build.log; exit 1; }
  R CMD INSTALL --no-multiarch -l .lib "$work"/Quillane_*.tar.gz > .lib/install.log 2>&1 \
    || { cat .lib/install.log; exit 1; }
  exit 0
fi
R CMD INSTALL --preclean --no-multiarch -l .lib . > .lib/install.log 2>&1 \
  || { cat .lib/install.log; exit 1; }
