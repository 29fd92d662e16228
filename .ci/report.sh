# The summary block that ends a failed CI run (.ci/run); sourced, never run by
# itself. What a reader of a failed run sees first is the end of its output,
# so everything needed to start looking is in this one block: the stage that
# failed, the names of what failed in it and the last lines of each.
#
#   ci_summary STAGE EXIT_CODE STAGE_LOG PLAIN_LOG [NOTE]
#
# STAGE_LOG holds the output of the stage, PLAIN_LOG that of the stages on
# the plain build that ran beside the others; NOTE is a line said first (the
# run passed its time limit). The build folders are read where the Makefile
# puts them: build, build-asan and build-fuzz.

# Lines of each failure shown.
ci_tail_lines=15
# The lines by which the stages on the plain build name what failed.
ci_plain_failure_re='^FAILED|^failed|failed with more fonts|^== .* failed|^\[  FAILED  \]|missing test binary'

# The last lines of a file, indented.
ci_tail() { tail -n "$ci_tail_lines" "$1" 2>/dev/null | sed 's/^/    /'; }

# The names of the tests that failed in ctest's last run in BUILD: its
# LastTestsFailed.log ("N:name" lines), else the "The following tests
# FAILED" lines of the stage's output LOG ("  N - name (Failed)").
ci_failed_tests() { # BUILD LOG
  local list="$1/Testing/Temporary/LastTestsFailed.log"
  if [ -s "$list" ]; then
    sed -n 's/^[0-9]*://p' "$list"
  elif [ -f "$2" ]; then
    sed -n '/The following tests FAILED/,$ s/^[[:space:]]*[0-9][0-9]* - \(.*\) ([^()]*)$/\1/p' "$2"
  fi
}

# The last lines of the output of the test NAME in ctest's LastTest.log of BUILD.
ci_test_output() { # BUILD NAME
  awk -v name="$2" '
    $0 ~ /^[0-9]+\/[0-9]+ Test: / { t = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", t); mine = (t == name); out = 0; next }
    mine && /^Output:$/ { out = 1; getline; next }
    mine && out && /^<end of output>$/ { out = 0; mine = 0; next }
    mine && out { print }
  ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null | tail -n "$ci_tail_lines" | sed 's/^/    /'
}

# The failed tests of a ctest stage with the end of each one's output; the
# stage's own last lines when no test failed (the build itself did).
ci_ctest_failures() { # BUILD LOG
  local build="$1" log="$2" names t
  names=$(ci_failed_tests "$build" "$log")
  if [ -z "$names" ]; then
    echo "no failed test recorded in $build; the stage's last lines:"
    ci_tail "$log"
    return 0
  fi
  echo "failed tests of $build:"
  while IFS= read -r t; do
    echo "  $t"
    ci_test_output "$build" "$t"
  done <<<"$names"
}

# The fuzz targets of BUILD_FUZZ that failed (scripts/fuzz-run.sh lists them)
# with the last lines of each one's logs.
ci_fuzz_failures() { # BUILD_FUZZ LOG
  local build="$1" log="$2" t f
  if [ ! -s "$build/logs/failed-targets" ]; then
    echo "no failed fuzz target recorded in $build; the stage's last lines:"
    ci_tail "$log"
    return 0
  fi
  echo "failed fuzz targets (logs and inputs in $build/logs/<target>):"
  while IFS= read -r t; do
    echo "  $t"
    for f in "$build/logs/$t"/*.log; do [ -f "$f" ] && ci_tail "$f"; done
  done < <(sort -u "$build/logs/failed-targets")
}

# What failed in the stages on the plain build: the lines of their log that
# name a failure (the benchmarks', the dated, shuffled and more-fonts runs'),
# then the log's last lines.
ci_plain_failures() { # PLAIN_LOG
  local names
  names=$(grep -E "$ci_plain_failure_re" "$1" 2>/dev/null |
    awk '!seen[$0]++' | head -n 40 || true)
  [ -n "$names" ] && { echo "failures named in the stages on the plain build:"; printf '%s\n' "$names" | sed 's/^/  /'; }
  echo "last lines of the stages on the plain build:"
  ci_tail "$1"
}

ci_summary() { # STAGE EXIT_CODE STAGE_LOG PLAIN_LOG [NOTE]
  local stage="$1" rc="$2" log="$3" plain="$4" note="${5:-}"
  echo
  echo "======================== CI FAILED ========================"
  [ -n "$note" ] && echo "$note"
  echo "stage that failed: $stage (exit code $rc)"
  case "$stage" in
    "make test") ci_ctest_failures build "$log" ;;
    "make test-asan") ci_ctest_failures build-asan "$log" ;;
    "make fuzz") ci_fuzz_failures build-fuzz "$log" ;;
    "plain stages"*) ci_plain_failures "$plain" ;;
    *) echo "its last lines:"; ci_tail "$log" ;;
  esac
  # The stages beside it may have failed too before the run ended.
  case "$stage" in
    "plain stages"*) ;;
    *) if [ -s "$plain" ] && grep -qE "$ci_plain_failure_re" "$plain"; then
         echo "beside it:"; ci_plain_failures "$plain"
       fi ;;
  esac
  echo "==========================================================="
}
