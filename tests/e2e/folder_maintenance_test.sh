#!/usr/bin/env bash
# "Folder > Maintenance..." on a virtual display: the account Work's Inbox
# holds six messages, three of them deleted. With the Inbox current, the menu
# opens the "Message Base Maintenance Centre" with the Inbox ticked and
# "Compact" chosen; Start runs it and OK closes the window once the run has
# ended. Afterwards the Inbox's base holds the three kept messages, byte for
# byte as they were stored, and none of the deleted ones. Pictures: the
# Folder menu, the centre before and after its run.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_local_work
out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-folder_maintenance_test}"

e2e_deleted_inbox_work

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"

# ---- Folder > Maintenance...: from the first entry, Up wraps to the last,
# and Maintenance... is the sixth from the end (Move, Distribute Columns,
# Browse, Reset, Refresh).
e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
xdotool key Up Up Up Up Up Up
sleep 0.3
e2e_screenshot folder_menu
xdotool key Return
centre=""
centre_shown() { centre=$(e2e_window_named '^Message Base Maintenance Centre$'); [ -n "$centre" ]; }
e2e_wait_until "Folder > Maintenance... opened no window" centre_shown
sleep 0.5
e2e_screenshot centre "$centre"

# ---- Start, then OK once the run has ended (OK does nothing while it runs)
xdotool windowfocus --sync "$centre" key alt+s
sleep 1
e2e_screenshot centre_done "$centre"
centre_closed() {
  [ -z "$(e2e_window_named '^Message Base Maintenance Centre$')" ] && return 0
  xdotool windowfocus --sync "$centre" key alt+o 2>/dev/null || true
  return 1
}
E2E_WAIT_TRIES=600 e2e_wait_until "OK did not close the maintenance centre" centre_closed
e2e_stop_program

e2e_inbox_holds_kept
for page in folder_menu centre centre_done; do
  [ -s "$out/$page.png" ] || fail "no picture of $page"
done
echo "ok"
