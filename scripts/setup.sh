#!/usr/bin/env bash
# Installs, where missing, the Debian packages that building and testing need,
# and no recommended ones: R with a compiler, the R packages that the tests,
# R CMD check (codetools) and the vignette (knitr, markdown) use, the
# packages the front end imports (generics, parallelly), draws with
# (ggplot2), reports progress through (progressr) or builds its interactive
# page on (htmlwidgets), qpdf for the check's look at PDFs (--as-cran), the
# native test tools, and the browser that the interactive page is tested in
# (Chromium, its WebDriver and Python to drive it). Further packages can be
# named as arguments.
set -euo pipefail

needed=(r-base-core r-base-dev r-cran-codetools r-cran-testthat r-cran-bit64 r-cran-knitr
        r-cran-markdown r-cran-future r-cran-future.apply r-cran-generics r-cran-parallelly
        r-cran-ggplot2 r-cran-progressr r-cran-htmlwidgets qpdf cmake g++ make libgtest-dev
        chromium chromium-driver python3 "$@")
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
    "${missing[@]}"
fi
