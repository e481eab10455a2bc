#!/bin/sh
# Installs what only the benchmarks use, from Debian's packages: the page makers of bench_merge's pages
# of several producers (ghostscript, img2pdf, poppler-utils' pdftocairo) and pdfunite beside qpdf, and
# documentation packages whose PDFs bench_corpus merges (outlines, named destinations, links, forms).
# Safe to run again; make check needs none of it.
set -eu
PACKAGES="ghostscript img2pdf poppler-utils qpdf
gnuplot-doc octave-doc asymptote-doc bzip2-doc libgcrypt20-doc texlive-latex-base-doc"
# shellcheck disable=SC2086
sh "$(dirname "$0")/../tools/install_missing.sh" $PACKAGES
