#!/usr/bin/env bash
# The X server going away under the running main window: the program ends
# with a line that says why and exit code 1, without a crash (no signal, no
# crash report). The same when a SIGTERM comes together with the display's
# end (the clean-up of a test that stops both): the program ends on its own,
# by a signal never.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo xprop
e2e_make_work
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
: "${XDG_RUNTIME_DIR:?the test needs a runtime folder of its own}"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
fail() { echo "$1"; cat "$work/out.txt"; exit 1; }

for how in display display-and-term; do
  e2e_start_xvfb
  e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"
  if [ "$how" = display-and-term ]; then kill -TERM "$pid"; fi
  kill -KILL "$xpid"
  wait "$xpid" 2>/dev/null || true
  xpid=""
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "$how: the program did not end without its display"
  set +e
  wait "$pid"
  code=$?
  set -e
  pid=""
  [ "$code" -lt 128 ] || fail "$how: the program ended by signal $((code - 128))"
  if [ "$how" = display ]; then
    [ "$code" -eq 1 ] || fail "$how: exit code $code, not 1"
    grep -q "the connection to the display was lost" "$work/out.txt" || fail "$how: no line says why the program ended"
  fi
  # A crash report names the fault's signal.
  if grep -l "Signal SIG" $(find "$work" -name '*_Exceptions.log') /dev/null 2>/dev/null; then
    fail "$how: a crash report was written"
  fi
  echo "$how: exit code $code"
done
echo "ok"
