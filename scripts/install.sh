#!/usr/bin/env bash
# Builds and installs the package into the project-local library .lib.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p .lib
R CMD INSTALL --preclean --no-multiarch -l .lib . > .lib/install.log 2>&1 \
  || { cat .lib/install.log; exit 1; }
