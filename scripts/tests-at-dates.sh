#!/usr/bin/env bash
# Runs tests with the clock of the whole process tree set by faketime to the
# days on which date code goes wrong, each in its own time zone:
#
#   scripts/tests-at-dates.sh [--dates NAME,NAME] BUILD [BINARY...]
#
# Without BINARY the whole suite of BUILD runs through ctest; with them each
# test binary of BUILD runs as one process. --dates picks some of the dates
# below by name (default: all). Every run is bounded in time; the exit code is
# non-zero when a run failed at any date.
set -euo pipefail

# name, time zone, the moment the clock starts at (in UTC; it runs on from there)
DATES=(
  "monday-berlin      Europe/Berlin      2026-12-13 23:30:00"  # Monday 00:30 local, still Sunday in UTC
  "sunday-newyork     America/New_York   2026-12-21 04:30:00"  # Sunday 23:30 local, already Monday in UTC
  "new-year-eve       UTC                2026-12-31 23:59:00"
  "leap-day           UTC                2028-02-29 12:00:00"
  "berlin-spring      Europe/Berlin      2027-03-28 00:58:00"  # 02:00 local becomes 03:00
  "berlin-autumn      Europe/Berlin      2026-10-25 00:58:00"  # 03:00 local becomes 02:00
  "newyork-spring     America/New_York   2027-03-14 06:58:00"  # 02:00 local becomes 03:00
  "newyork-autumn     America/New_York   2026-11-01 05:58:00"  # 02:00 local becomes 01:00
)

pick=""
if [ "${1:-}" = "--dates" ]; then
  pick=",$2,"
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--dates NAME,NAME] BUILD [BINARY...]" >&2; exit 2; }
build="$1"
shift
command -v faketime >/dev/null || { echo "faketime is missing (Debian package faketime)" >&2; exit 1; }
jobs="${JOBS:-$(nproc)}"
# The clocks run on at their real pace from the moment set. Only the
# calendar clock is set: waits with a deadline on the monotonic clock reach
# the kernel unchanged and would never end with a shifted one. File times
# are read as stored, so that a test that stamps a file with a date of its
# own reads that date back. The scripted peers (Python) run with the real
# clock: faketime turns their sleeps into errors, and they only answer.
export FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1
real_python=$(command -v python3)
shims=$(mktemp -d "${TMPDIR:-/tmp}/pellam-dates.XXXXXX")
trap 'rm -rf "$shims"' EXIT
printf '#!/bin/sh\nunset LD_PRELOAD FAKETIME\nexec %s "$@"\n' "$real_python" >"$shims/python3"
chmod +x "$shims/python3"
export PATH="$shims:$PATH"
# Binaries run by themselves get the suite's own environment (its home
# folder, its fonts); ctest gives it to the tests it runs, and its fixture
# "home" looks at the user's real home, which it must be left to find.
if [ $# -gt 0 ]; then
  source "$(dirname "$0")/test-env.sh"
  pellam_test_env "$build"
fi

failed=()
ran=0
for entry in "${DATES[@]}"; do
  read -r name zone day time <<<"$entry"
  [ -z "$pick" ] || [[ "$pick" == *",$name,"* ]] || continue
  ran=$((ran + 1))
  echo "== $name: TZ=$zone, clock from $day $time UTC"
  if [ $# -eq 0 ]; then
    (cd "$build" && TZ="$zone" faketime "$day $time UTC" \
      ctest -j "$jobs" --output-on-failure --timeout 600) || failed+=("$name: ctest")
  else
    for binary in "$@"; do
      TZ="$zone" timeout 900 faketime "$day $time UTC" "$build/$binary" --gtest_brief=1 ||
        failed+=("$name: $binary")
    done
  fi
done
[ "$ran" -gt 0 ] || { echo "no date is named $pick" >&2; exit 2; }
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED at %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "passed at $ran date(s)"
