#!/bin/sh
# Installs what only the benchmarks use, from Debian's packages: the page makers of bench_merge's pages
# of several producers (ghostscript, img2pdf, poppler-utils' pdftocairo) and pdfunite beside qpdf.
# Safe to run again; make check needs none of it.
set -eu
PACKAGES="ghostscript img2pdf poppler-utils qpdf"
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $missing
