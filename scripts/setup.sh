#!/usr/bin/env bash
# Installs, where missing, the Debian packages that building and testing need,
# and no recommended ones: R with a compiler, the R packages that the tests,
# R CMD check (codetools) and the vignette (knitr, markdown) use, the
# packages the front end imports (generics, parallelly), draws with
# (ggplot2) or reports progress through (progressr), qpdf for the check's
# look at PDFs (--as-cran), and the native test tools. Further packages can
# be named as arguments.
set -euo pipefail

needed=(r-base-core r-base-dev r-cran-codetools r-cran-testthat r-cran-bit64 r-cran-knitr
        r-cran-markdown r-cran-future r-cran-future.apply r-cran-generics r-cran-parallelly
        r-cran-ggplot2 r-cran-progressr qpdf cmake g++ make libgtest-dev "$@")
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
