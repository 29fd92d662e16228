#!/usr/bin/env bash
# Runs the test binaries that measure or compare pictures of text with the
# machine's own fonts visible beside the test fonts, so that a test which
# picks up a face by accident (a family it never named, a fallback the
# machine decides) fails here instead of on a newcomer's machine:
#
#   scripts/tests-with-more-fonts.sh BUILD [BINARY...]
#
# The fontconfig file of the run is the tests' own (testdata/fonts/fonts.conf)
# with the system's font folders added; the more font packages the machine
# has (scripts/install-deps.sh --test installs several), the more faces a
# test could stumble on. Without BINARY the binaries that draw text run. The
# exit code is non-zero when any run failed, and its log is printed.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BUILD [BINARY...]" >&2; exit 2; }
build="$1"
shift
binaries=("$@")
if [ ${#binaries[@]} -eq 0 ]; then
  binaries=(render_ui_tests viewer_ui_tests composer_ui_tests texteditor_ui_tests widgets_ui_tests
            widgets_treeview_ui_tests msglist_ui_tests msglists_ui_tests)
fi
top="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/pellam-fonts.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The tests' configuration, then every system font folder that exists.
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
  echo '<fontconfig>'
  echo "  <include>$top/testdata/fonts/fonts.conf</include>"
  for d in /usr/share/fonts /usr/local/share/fonts; do [ -d "$d" ] && echo "  <dir>$d</dir>"; done
  echo '</fontconfig>'
} > "$work/fonts.conf"
# The suite's own environment (its home folder), with the fonts above.
source "$top/scripts/test-env.sh"
pellam_test_env "$build"
export FONTCONFIG_FILE="$work/fonts.conf"
echo "fonts visible: $(fc-list 2>/dev/null | wc -l) faces"

failed=()
ran=0
for binary in "${binaries[@]}"; do
  path=$(find "$(cd "$build" && pwd)" -name "$binary" -type f -perm -u+x 2>/dev/null | head -n 1)
  if [ -z "$path" ]; then
    echo "missing test binary: $binary" >&2
    failed+=("$binary (missing)")
    continue
  fi
  ran=$((ran + 1))
  if ! (cd "$(dirname "$path")" && timeout 900 "$path" --gtest_brief=1 >"$work/$binary.log" 2>&1); then
    failed+=("$binary")
    echo "== $binary failed:"
    tail -n 60 "$work/$binary.log"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "${#failed[@]} of ${#binaries[@]} binaries failed with more fonts: ${failed[*]}" >&2
  exit 1
fi
echo "$ran passed, 0 failed"
