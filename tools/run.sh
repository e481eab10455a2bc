#!/bin/sh
# Lays out a data folder in the build tree, starts the scanner simulator on loopback and the program beside it.
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
data="$build/datadir"
mkdir -p "$data/JSON"
rm -rf "$data/images"
cp -r "$root/data/images" "$data/images"
port=${SCANNER_SIM_PORT:-8080}
"$build/tools/scanner_sim/scanner-sim" --port "$port" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT INT TERM
echo "Scanner simulator on 127.0.0.1:$port: type 127.0.0.1:$port as the scanner address."
OSTRELSCAN_DATA_DIR="$(cd "$data" && pwd)/" "$build/ostrelscan"
