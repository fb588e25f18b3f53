#!/usr/bin/env bash
# Installs, where missing, the Debian packages that building and testing need.
set -euo pipefail

needed=(r-base-core r-base-dev r-recommended r-cran-testthat r-cran-bit64 r-cran-knitr r-cran-markdown cmake g++ make libgtest-dev "$@")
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
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
