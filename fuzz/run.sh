#!/bin/sh
# Builds the merge's fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs it for a while: make fuzz [FUZZ_SECONDS=60] [FUZZ_JOBS=1].
#   fuzz/run.sh BUILD SECONDS JOBS
# The seeds are fuzz/corpus/ (small pages, good and bad, made for it); the corpus grows in BUILD/corpus/.
# What goes wrong lands in BUILD/artifacts/ as crash-*, timeout-*, oom-* or leak-* and is copied into
# fuzz/corpus/ as found-*, where ctest's plain runner replays it from then on. Run one again with:
# BUILD/merge_fuzzer FILE. The run exits non-zero when it found anything.
set -eu
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)

# clang, and its libFuzzer and sanitizer runtimes (libclang-rt-14-dev), from Debian's packages.
sh "$root/tools/install_missing.sh" clang libclang-rt-14-dev cmake make pkg-config libqpdf-dev

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
mkdir -p "$build/corpus" "$build/artifacts"
artifacts=$(cd "$build/artifacts" && pwd)
start="$build/.fuzz-start"
touch "$start"

# The target's scratch folders (one for each process of the run) go in one folder of the run's own,
# removed however the run ends, a crash in the middle of an input included.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ostrelscan-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
export TMPDIR="$scratch"

# A page that makes the parser ask for more memory than there is gets no memory, as under the merge
# program's address-space limit, instead of ending the run. Crashes, hangs and leaks are noted and the
# run goes on, so one known fault does not hide the next.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1}"
status=0
"$build/merge_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -fork="$jobs" \
  -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$artifacts/" \
  "$build/corpus" "$root/fuzz/corpus" || status=$?

found=$(find "$artifacts" -type f -newer "$start" | wc -l)
echo "fuzzing for ${seconds} s: $found new finding(s) in $artifacts/"
for finding in $(find "$artifacts" -type f -newer "$start" | sort); do
  echo "  $finding"
  cp "$finding" "$root/fuzz/corpus/found-$(basename "$finding")"
done
if [ "$found" -gt 0 ] && [ "$status" -eq 0 ]; then
  status=1
fi
exit $status
