#!/usr/bin/env bash
# The main job: set up, build, install into .lib (with the built vignette,
# so that vignette("quillane") works afterwards) and train a map on iris.
set -euo pipefail
# A UTF-8 locale that every Debian system has: R reads the package's UTF-8
# sources in it, and a machine whose shell sets no locale would otherwise
# run in plain C.
export LANG=C.UTF-8
unset LC_ALL
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/install.sh --vignette
Rscript scripts/train_iris.R
