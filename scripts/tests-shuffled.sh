#!/usr/bin/env bash
# Runs test binaries as one process each, their tests in a shuffled order, so
# that a test which leans on what an earlier one left behind fails:
#
#   scripts/tests-shuffled.sh [--seeds N,N] BUILD [BINARY...]
#
# Without BINARY every test binary of BUILD (BUILD/*_tests) runs; the runs
# start in the order given, so name the slowest binary first. BINARY:N runs
# a binary as N processes, each with its own share of the tests (gtest's
# shards), shuffled within it: a binary whose tests wait on servers takes
# too long as one process. Each seed gives one order, the same on every
# machine. The binaries run JOBS at a time, each bounded in time; the exit code
# is non-zero when any run failed, and the log of each failed run is printed.
set -euo pipefail

seeds="1,2,3"
if [ "${1:-}" = "--seeds" ]; then
  seeds="$2"
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--seeds N,N] BUILD [BINARY...]" >&2; exit 2; }
build="$1"
shift
binaries=("$@")
if [ ${#binaries[@]} -eq 0 ]; then
  for f in "$build"/*_tests; do [ -f "$f" ] && [ -x "$f" ] && binaries+=("$(basename "$f")"); done
fi
jobs="${JOBS:-$(nproc)}"
# The suite's own environment: its home folder, its fonts.
source "$(dirname "$0")/test-env.sh"
pellam_test_env "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/pellam-shuffled.XXXXXX")
trap 'rm -rf "$logs"' EXIT

runs=()
for entry in "${binaries[@]}"; do
  binary="${entry%%:*}"
  shards=1
  [ "$entry" != "$binary" ] && shards="${entry#*:}"
  for seed in ${seeds//,/ }; do
    for shard in $(seq 0 $((shards - 1))); do runs+=("$binary $seed $shard $shards"); done
  done
done

run_one() {
  local binary="$1" seed="$2" shard="$3" shards="$4" log="$logs/$1.$2.$3.log"
  if GTEST_SHARD_INDEX="$shard" GTEST_TOTAL_SHARDS="$shards" timeout 900 "$build/$binary" --gtest_shuffle \
    --gtest_random_seed="$seed" --gtest_brief=1 >"$log" 2>&1; then
    rm -f "$log"
  else
    echo "failed: $binary with seed $seed (share $((shard + 1)) of $shards)" >>"$log"
  fi
}
export -f run_one
export build logs
printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" "$3"'

failed=("$logs"/*.log)
if [ -e "${failed[0]}" ]; then
  for log in "${failed[@]}"; do
    echo "== $(basename "$log" .log)"
    grep -E '^\[  FAILED  \]|Failure|failed:|Expected|Which is|Value of' "$log" | head -40
  done
  echo "FAILED: ${#failed[@]} shuffled run(s)" >&2
  exit 1
fi
echo "passed: ${#runs[@]} shuffled run(s) of ${#binaries[@]} binaries"
