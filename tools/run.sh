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

# The simulator says when it listens, or why it cannot, and ends.
said=$(mktemp)
"$build/tools/scanner_sim/scanner-sim" --port "$port" >"$said" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -f "$said"' EXIT
trap 'exit 130' INT TERM
while ! grep -q "listening on" "$said"; do
  if ! kill -0 "$sim" 2>/dev/null; then
    cat "$said" >&2
    echo "make run: the scanner simulator cannot use port $port." >&2
    # Who holds it, where the system tells (ss names the processes of this user, or all of them for root).
    holder=$(ss -Hltnp "sport = :$port" 2>/dev/null | sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\).*/\1 \2/p' | head -n 1)
    if [ -n "$holder" ]; then
      echo "  It is held by ${holder% *} (process ${holder#* }): free it with: kill ${holder#* }" >&2
    else
      echo "  Free it by stopping the program that listens there (ss -ltnp shows it)." >&2
    fi
    echo "  Or pick another port: make run SCANNER_SIM_PORT=$((port + 1))" >&2
    exit 1
  fi
  sleep 0.1
done
echo "Scanner simulator on 127.0.0.1:$port: type 127.0.0.1:$port as the scanner address."
OSTRELSCAN_DATA_DIR="$(cd "$data" && pwd)/" "$build/ostrelscan"
