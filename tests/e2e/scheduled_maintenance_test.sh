#!/usr/bin/env bash
# A scheduled folder maintenance on a virtual display: the account Work's
# Inbox holds six messages, three of them deleted, and the events file an
# event due some seconds after the start whose action compacts that Inbox.
# When it is due, the "Message Base Maintenance Centre" comes up by itself
# with the run going, and closes once it has ended. Afterwards the Inbox's
# base holds the three kept messages, byte for byte as they were stored.
# A picture of the centre while it is up.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_local_work
out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-scheduled_maintenance_test}"

e2e_deleted_inbox_work
(cd "$work" && ./prepare_accounts --maintenance-event Work 20) || fail "the maintenance event could not be written"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip

# ---- At its time the centre comes up and goes once its run has ended
centre=""
centre_shown() { centre=$(e2e_window_named '^Message Base Maintenance Centre$'); [ -n "$centre" ]; }
E2E_WAIT_TRIES=1200 e2e_wait_until "the event brought up no maintenance centre" centre_shown
e2e_screenshot scheduled_centre "$centre"
centre_gone() { [ -z "$(e2e_window_named '^Message Base Maintenance Centre$')" ]; }
E2E_WAIT_TRIES=600 e2e_wait_until "the maintenance centre stayed after its run" centre_gone
e2e_stop_program

e2e_inbox_holds_kept
[ -s "$out/scheduled_centre.png" ] || fail "no picture of the centre"
echo "ok"
