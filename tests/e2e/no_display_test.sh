#!/usr/bin/env bash
# Without a display the program says so in one line on standard error and
# exits with 1, before it touches any folder: no display named at all, an X
# display that does not answer, and a Wayland platform without its display or
# with a display named whose socket takes no connection.
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
e2e_untouched_folders
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM PELLAM_TOKEN_PIN
want="no display: set DISPLAY or QT_QPA_PLATFORM=offscreen"

expect_no_display() {
  local what="$1"; shift
  set +e
  timeout 30 env "$@" "$program" >"$work/out.txt" 2>"$work/err.txt"
  local code=$?
  set -e
  [ "$code" -eq 1 ] || { echo "$what: exit code $code"; cat "$work/out.txt" "$work/err.txt"; exit 1; }
  [ "$(cat "$work/err.txt")" = "$want" ] || { echo "$what: standard error was:"; cat "$work/err.txt"; exit 1; }
  [ ! -s "$work/out.txt" ] || { echo "$what: standard output was:"; cat "$work/out.txt"; exit 1; }
}

expect_no_display "nothing set"
expect_no_display "an X display that does not answer" DISPLAY=:1999 QT_QPA_PLATFORM=xcb
expect_no_display "the default platform and a dead X display" DISPLAY=:1999
expect_no_display "Wayland without its display" QT_QPA_PLATFORM=wayland
expect_no_display "a Wayland display named whose socket is not there" WAYLAND_DISPLAY=wayland-gone \
  XDG_RUNTIME_DIR="$work"
[ ! -e "$XDG_DATA_HOME" ] && [ ! -e "$XDG_CONFIG_HOME" ] || { echo "a folder was made"; exit 1; }
echo "ok"
