#!/bin/sh
# Installs what building, running and testing need, from Debian's packages. Safe to run again.
set -eu
PACKAGES="cmake make g++ pkg-config git libwxgtk3.2-dev libcurl4-openssl-dev nlohmann-json3-dev libqpdf-dev
libgtest-dev libgmock-dev libcpp-httplib-dev libx11-dev xvfb xauth x11-utils xdotool fonts-wqy-microhei fonts-hanazono
qpdf zlib1g-dev clang-format dpkg-dev iproute2"

# shellcheck disable=SC2086
sh "$(dirname "$0")/install_missing.sh" $PACKAGES
