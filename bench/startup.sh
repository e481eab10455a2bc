#!/bin/sh
# Start-up time of the program beside an empty wx frame of the same project, on the current X display:
#
#   bench/startup.sh [BUILD_DIR] [RUNS]        e.g. xvfb-run -a -s "-screen 0 1920x1200x24" bench/startup.sh
#
# Prints the median time from exec to the mapped main window and the CPU time of each, and their ratio.
# The program runs on a temporary data folder with the installed pictures and a last-settings file; its
# first, unmeasured run writes the profiles file there, as on any machine after the first start.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-30}
dir=$(mktemp -d /tmp/ostrel-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -p "$dir/JSON" "$dir/pages"
ln -s "$root/data/images" "$dir/images"
# The last settings of an operator who has used the program, so the start reads and applies them.
printf '{"AutoStart":0,"FileFormat":"<FP>_<SN>","FilenamePrefix":"Image","Language":0,"MaxDocumentLength":140,"MergeImage":true,"OutputLocation":"%s","Profile":0,"ScannerIP":"127.0.0.1:8080","SeqNumber":"001"}' \
  "$dir/pages" >"$dir/JSON/lastsetting.json"
OSTRELSCAN_DATA_DIR="$dir/" "$build/bench/startup_bench" --runs "$runs" \
  "$build/bench/bench_empty_frame" "$build/ostrelscan"
