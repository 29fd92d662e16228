#!/usr/bin/env bash
# Runs every benchmark program of a build folder, one after the other:
#
#   scripts/run-benches.sh [--smoke] BUILD
#
# A benchmark that misses a goal or cannot do its work exits non-zero, and
# then so does this script, after running the rest and naming the ones that
# failed. --smoke runs each at a small size (PELLAM_BENCH_SMOKE=1; Google
# Benchmark programs with a short minimum time), only to show that none has
# rotted: goals are judged by the full run. The programs run with the
# suite's environment (scripts/test-env.sh): their own home folder in BUILD,
# so that nothing they start writes the user's home, and the fonts of
# testdata/fonts/.
set -uo pipefail

smoke=no
if [ "${1:-}" = "--smoke" ]; then
  smoke=yes
  shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--smoke] BUILD" >&2; exit 2; }
build="$1"
[ -d "$build/bench" ] || { echo "no benchmark programs in $build/bench" >&2; exit 1; }
source "$(dirname "$0")/test-env.sh"
pellam_test_env "$build"
if [ $smoke = yes ]; then
  export PELLAM_BENCH_SMOKE=1 BENCHMARK_MIN_TIME=0.001
fi

failed=()
ran=0
started=$(date +%s)
for b in "$build"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $b"
  t0=$(date +%s)
  if [ $smoke = yes ]; then
    timeout 600 "$b"
  else
    "$b"
  fi
  rc=$?
  ran=$((ran + 1))
  echo "== $(basename "$b"): exit $rc after $(( $(date +%s) - t0 ))s"
  [ $rc -eq 0 ] || failed+=("$(basename "$b")")
done
echo "benchmarks: $ran run in $(( $(date +%s) - started ))s"
if [ $ran -eq 0 ]; then
  echo "no benchmark programs in $build/bench" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed benchmarks: ${failed[*]}" >&2
  exit 1
fi
