#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build, several targets at once:
#
#   scripts/fuzz-run.sh BUILD_FUZZ
#
# Environment (set by `make fuzz`):
#   FUZZ_RUNS     set: a fixed number of runs from a fixed seed over the
#                 committed seeds, new inputs going to a fresh folder of the
#                 build (repeatable); slow targets run the fraction of it that
#                 fuzz/slow-targets.txt gives them. Unset: FUZZ_SECONDS each.
#   FUZZ_SECONDS  time of each target without FUZZ_RUNS (default 60).
#   FUZZ_JOBS     processes of each target that reads stored file formats
#                 (FUZZ_FILE_TARGETS): some faults show only when several
#                 processes share the machine.
#   FUZZ_PARALLEL targets at once (default: two thirds of the processors).
#
# Each target writes its logs, and the inputs that made it fail, to
# BUILD_FUZZ/logs/<target>; the last lines of each are printed as it ends.
# The targets' temporary files go to a fresh folder of this run in the build
# folder, and with FUZZ_RUNS the new inputs of each target's processes to
# BUILD_FUZZ/runs/<target>; both are removed at the end, whatever the
# targets answered. The exit code is non-zero when a target failed,
# and the failed targets are named at the end.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_FUZZ" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
export FUZZ_ROOT=$root FUZZ_BUILD=$build
export FUZZ_RUNS=${FUZZ_RUNS:-} FUZZ_SECONDS=${FUZZ_SECONDS:-60} FUZZ_JOBS=${FUZZ_JOBS:-4}
export FUZZ_FILE_TARGETS=${FUZZ_FILE_TARGETS:-}
FUZZ_TMP=$(mktemp -d "$build/tmp.XXXXXX")
export FUZZ_TMP
trap 'rm -rf "$FUZZ_TMP"; rmdir "$build/runs" 2>/dev/null || true' EXIT
cpus=$(nproc)
parallel=${FUZZ_PARALLEL:-$(( cpus * 2 / 3 ))}
[ "$parallel" -ge 1 ] || parallel=1

targets=()
for f in "$build"/fuzz/*; do
  [ -f "$f" ] && [ -x "$f" ] && targets+=("$(basename "$f")")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }

failed_list=$build/logs/failed-targets
mkdir -p "$build/logs"
: > "$failed_list"
export FUZZ_FAILED_LIST=$failed_list

# One target: its processes, then its report as one block so that the blocks
# of targets ending together do not interleave.
run_target() {
  local n=$1 f=$FUZZ_BUILD/fuzz/$1 seeds="" jobs=1 logs=$FUZZ_BUILD/logs/$1 failed=0 head
  mkdir -p "$FUZZ_BUILD/corpus/$n"
  [ -d "$FUZZ_ROOT/fuzz/corpus/$n" ] && seeds=$FUZZ_ROOT/fuzz/corpus/$n
  case " $FUZZ_FILE_TARGETS " in *" $n "*) jobs=$FUZZ_JOBS;; esac
  rm -rf "$logs"; mkdir -p "$logs"
  if [ -n "$FUZZ_RUNS" ]; then
    local div runs pids="" j
    div=$(awk -v n="$n" '$1 == n { print $2 }' "$FUZZ_ROOT/fuzz/slow-targets.txt")
    runs=$(( FUZZ_RUNS / ${div:-1} ))
    head="== $n for $runs runs in $jobs process(es)"
    rm -rf "$FUZZ_BUILD/runs/$n"
    for j in $(seq 1 "$jobs"); do
      mkdir -p "$FUZZ_BUILD/runs/$n/$j"
      ( cd "$logs" && TMPDIR=$FUZZ_TMP "$f" -runs="$runs" -seed="$j" \
          "$FUZZ_BUILD/runs/$n/$j" $seeds > "fuzz-$j.log" 2>&1 ) & pids="$pids $!"
    done
    for p in $pids; do wait "$p" || failed=1; done
    # Only new inputs of the counted run; what made a target fail is in $logs.
    rm -rf "$FUZZ_BUILD/runs/$n"
  else
    head="== $n for ${FUZZ_SECONDS}s in $jobs process(es)"
    local multi=""
    [ "$jobs" -gt 1 ] && multi="-jobs=$jobs -workers=$jobs"
    ( cd "$logs" && TMPDIR=$FUZZ_TMP "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
        $multi "$FUZZ_BUILD/corpus/$n" $seeds > fuzz.log 2>&1 ) || failed=1
  fi
  local out
  out="$head"$'\n'"$(tail -n 3 "$logs"/*.log)"
  if [ $failed -ne 0 ]; then
    out="$out"$'\n'"== $n failed: logs and inputs in $logs"
    echo "$n" >> "$FUZZ_FAILED_LIST"
  fi
  printf '%s\n' "$out"
}
export -f run_target

echo "fuzzing ${#targets[@]} targets, $parallel at once"
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_target "$1"' _ {} || true

if [ -s "$failed_list" ]; then
  echo "fuzz targets that failed: $(sort "$failed_list" | tr '\n' ' ')" >&2
  exit 1
fi
echo "all ${#targets[@]} fuzz targets passed"
