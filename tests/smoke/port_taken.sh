#!/bin/sh
# A port that a scanner simulator already listens on: a second simulator refuses it in plain words, and
# make run's script says which port to free or how to pick another, and starts no program.
set -u
build=$1
root=$2
sim="$build/tools/scanner_sim/scanner-sim"
dir=$(mktemp -d /tmp/ostrel-port-XXXXXX)
first=""
cleanup()
{
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail()
{
  echo "port_taken: $1"
  [ -s "$2" ] && sed 's/^/  | /' "$2"
  exit 1
}

"$sim" --port 0 >"$dir/first.out" 2>&1 &
first=$!
ticks=0
until grep -q "listening on" "$dir/first.out"; do
  ticks=$((ticks + 1))
  [ "$ticks" -gt 100 ] && fail "the first simulator did not start" "$dir/first.out"
  sleep 0.1
done
port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$dir/first.out")

# A second simulator on that port ends at once, naming the port and how to choose another.
timeout 10 "$sim" --port "$port" >"$dir/second.out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a second simulator on port $port ended with $status, not 1" "$dir/second.out"
grep -q "listening on" "$dir/second.out" && fail "a second simulator listens on port $port" "$dir/second.out"
grep -q "cannot listen on 127.0.0.1:$port: the port is already in use" "$dir/second.out" ||
  fail "the second simulator does not say the port is in use" "$dir/second.out"
grep -q -- "--port N" "$dir/second.out" || fail "the second simulator does not say how to choose a port" "$dir/second.out"

# make run's script on that port: the port to free, who holds it, another port to pick; no program.
SCANNER_SIM_PORT=$port timeout 20 "$root/tools/run.sh" "$build" >"$dir/run.out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "run.sh on a taken port ended with $status, not 1" "$dir/run.out"
grep -q "Scanner simulator on" "$dir/run.out" && fail "run.sh went on to start the program" "$dir/run.out"
grep -q "cannot use port $port" "$dir/run.out" || fail "run.sh does not name the port" "$dir/run.out"
grep -q "kill $first" "$dir/run.out" || fail "run.sh does not name the process to stop" "$dir/run.out"
grep -q "make run SCANNER_SIM_PORT=$((port + 1))" "$dir/run.out" ||
  fail "run.sh does not say how to pick another port" "$dir/run.out"
kill -0 "$first" 2>/dev/null || fail "the first simulator is gone" "$dir/first.out"
echo "port_taken: port $port refused, by the simulator and by run.sh"
