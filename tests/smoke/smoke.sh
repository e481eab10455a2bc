#!/bin/sh
# Starts the built program on a temporary data folder and waits for its main window to appear.
set -u
program=$1
data=$2
dir=$(mktemp -d /tmp/ostrel-smoke-XXXXXX)
mkdir -p "$dir/JSON"
ln -s "$data/images" "$dir/images"
OSTRELSCAN_DATA_DIR="$dir/" "$program" &
pid=$!
found=1
for _ in $(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"DO Driverless Scanner"'; then
    found=0
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended before its window appeared"
    break
  fi
  sleep 0.1
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
rm -rf "$dir"
[ "$found" -eq 0 ] && echo "window \"DO Driverless Scanner\" found" || echo "no window titled \"DO Driverless Scanner\""
exit "$found"
