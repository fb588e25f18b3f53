#!/usr/bin/env bash
# The main job: set up, build, install into .lib and train a map on iris.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/install.sh
Rscript scripts/train_iris.R
