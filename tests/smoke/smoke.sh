#!/bin/sh
# Starts the built program on a temporary data folder and its own X server, and waits until that very
# process maps its main window. The window tests share the outer display, so a window counts only when
# it is on this server, viewable, titled "DO Driverless Scanner" and carries the started process's pid.
set -u
program=$1
data=$2
limit=${SMOKE_TIMEOUT:-20}  # seconds

dir=$(mktemp -d /tmp/ostrel-smoke-XXXXXX)
pid=""
xvfb=""
cleanup()
{
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# Prints the reason and the named log (the program's or the server's), then fails.
fail()
{
  echo "smoke: $1"
  [ -s "$2" ] && sed 's/^/  | /' "$2"
  exit 1
}

mkdir -p "$dir/JSON"
ln -s "$data/images" "$dir/images"

# A free display: the server writes the number it took on descriptor 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
ticks=0
while [ ! -s "$dir/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start" "$dir/xvfb.log"
  ticks=$((ticks + 1))
  [ "$ticks" -gt $((limit * 10)) ] && fail "Xvfb gave no display number" "$dir/xvfb.log"
  sleep 0.1
done
DISPLAY=:$(cat "$dir/display")
export DISPLAY

# Its private temporary folder goes inside ours too: the program is killed, so it cannot remove it.
TMPDIR="$dir" OSTRELSCAN_DATA_DIR="$dir/" "$program" >"$dir/program.log" 2>&1 &
pid=$!
started=$(date +%s.%N)
ticks=0
while :; do
  window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^DO Driverless Scanner$' 2>/dev/null | head -n 1)
  if [ -n "$window" ]; then
    # The network library is loaded at the first exchange, not for the window.
    grep -q 'libcurl' "/proc/$pid/maps" && fail "process $pid loaded libcurl before any exchange" "$dir/program.log"
    echo "window \"DO Driverless Scanner\" of process $pid mapped after" \
      "$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }') s"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    pid=""
    fail "the program ended (status $status) before its window appeared" "$dir/program.log"
  fi
  ticks=$((ticks + 1))
  [ "$ticks" -gt $((limit * 20)) ] && fail "process $pid showed no window titled \"DO Driverless Scanner\" within $limit s" "$dir/program.log"
  sleep 0.05
done
