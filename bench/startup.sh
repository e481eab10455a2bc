#!/bin/sh
# Start-up time of the program beside an empty wx frame of the same project and, when it is installed,
# GNOME's document scanner (Debian package simple-scan), on the current X display:
#
#   bench/startup.sh [BUILD_DIR] [RUNS]        e.g. xvfb-run -a -s "-screen 0 1920x1200x24" bench/startup.sh
#
# Prints, for each, the median time from exec to the mapped main window and to the last drawing of the
# start, the CPU time until then, and the ratios between them. The set-up installs simple-scan and the
# headers the launcher needs when they are missing (as root, or with sudo), and builds what it runs.
# The program runs on a temporary data folder with the installed pictures and a last-settings file; its
# first, unmeasured run writes the profiles file there, as on any machine after the first start.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-20}

sh "$root/tools/install_missing.sh" simple-scan libxdamage-dev || echo "could not install simple-scan or libxdamage-dev"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target startup_bench bench_empty_frame ostrelscan >/dev/null
build=$(cd "$build" && pwd)

dir=$(mktemp -d /tmp/ostrel-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -p "$dir/JSON" "$dir/pages" "$dir/config/gtk-3.0"
ln -s "$root/data/images" "$dir/images"
# The last settings of an operator who has used the program, so the start reads and applies them.
printf '{"AutoStart":0,"FileFormat":"<FP>_<SN>","FilenamePrefix":"Image","Language":0,"MaxDocumentLength":140,"MergeImage":true,"OutputLocation":"%s","Profile":0,"ScannerIP":"127.0.0.1:8080","SeqNumber":"001"}' \
  "$dir/pages" >"$dir/JSON/lastsetting.json"
# A blinking text cursor draws for ever; with blinking off, a start's drawing ends.
printf '[Settings]\ngtk-cursor-blink=false\n' >"$dir/config/gtk-3.0/settings.ini"

peer=""
if command -v simple-scan >/dev/null 2>&1; then
  peer=$(command -v simple-scan)
else
  echo "simple-scan is not installed: measuring without it"
fi
# shellcheck disable=SC2086
XDG_CONFIG_HOME="$dir/config" OSTRELSCAN_DATA_DIR="$dir/" "$build/bench/startup_bench" --runs "$runs" \
  "$build/bench/bench_empty_frame" "$build/ostrelscan" $peer
echo "goal: the program at or below simple-scan (/last <= 1) and within 2.5 times the empty frame (/first <= 2.5)"
