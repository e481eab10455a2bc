#!/bin/sh
# Installs what building, running and testing need, from Debian's packages. Safe to run again.
set -eu
PACKAGES="cmake make g++ pkg-config git libwxgtk3.2-dev libcurl4-openssl-dev nlohmann-json3-dev libpodofo-dev
libgtest-dev libgmock-dev libcpp-httplib-dev libx11-dev xvfb xauth x11-utils xdotool fonts-wqy-microhei fonts-hanazono
qpdf libssl-dev"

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
