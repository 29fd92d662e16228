#!/usr/bin/env bash
# The program's own help on a virtual display: with no help address and no
# help pages beside the program, F1 in the main window opens the help
# window "Pellam Help", which shows the README. F1 again brings the same
# window forward instead of making a second. A picture of it is kept.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool
e2e_make_work
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb

# Waits until the command succeeds, 10 s at most.
wait_for() {
  for _ in $(seq 1 200); do "$@" && return 0; sleep 0.05; done
  return 1
}
help_windows() { xdotool search --onlyvisible --name '^Pellam Help' 2>/dev/null || true; }
help_shown() { [ -n "$(help_windows)" ]; }

e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"
e2e_close_tip
xdotool windowfocus --sync "$main_window" key F1
wait_for help_shown || { echo "F1 showed no help window"; cat "$work/out.txt"; exit 1; }
help=$(help_windows | head -1)
e2e_screenshot help_window "$help"
xdotool windowfocus --sync "$main_window" key F1
sleep 0.5
[ "$(help_windows | wc -l)" -eq 1 ] || { echo "a second help window was made"; exit 1; }
e2e_stop_program
echo "ok"
