#!/usr/bin/env bash
# The interactive page in a real browser: saves a map's page on each grid,
# opens it in headless Chromium through chromedriver and checks from the
# page's DOM that every cell is drawn in its view's colour, that the pointer
# over each cell shows that node's lines and that the view menu works;
# screenshots of each page are left in the output directory.
#
#   bash scripts/browser_test.sh              installs what it needs and the package
#   bash scripts/browser_test.sh --installed  the package in .lib is current
#
# QUILLANE_BROWSER_OUT names the output directory (a new temporary one by
# default).
set -euo pipefail
export LANG=C.UTF-8
unset LC_ALL
cd "$(dirname "$0")/.."
bash scripts/setup.sh
[ "${1:-}" = "--installed" ] || bash scripts/install.sh
out=${QUILLANE_BROWSER_OUT:-$(mktemp -d)}
mkdir -p "$out"
Rscript tests/browser/make_pages.R "$out"
python3 tests/browser/drive_pages.py "$out"
