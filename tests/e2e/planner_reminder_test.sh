#!/usr/bin/env bash
# The planner and the reminder window on a virtual display. Three events are
# written just before the start: "Call the dentist" starts 45 seconds later
# and reminds 20 seconds before (once the program is up), "Meeting tomorrow" is tomorrow at 10:00 and
# "Weekly review" repeats on today's weekday. The dentist's reminder comes up
# by itself ("Reminder - Call the dentist"); "5 sec" and Remind later close
# it and it comes again, and OK dismisses it. Tools > Scheduler opens the
# notes pad at its planner, and the tree's views (all, today, current,
# tomorrow, this week, repeating) are shown one after the other. Once the
# event started the program ends: the events file holds the occurrence as
# notified and started. Pictures: the main window, both reminders and each view.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_local_work
out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-planner_reminder_test}"

e2e_first_run
(cd "$work" && ./prepare_accounts --planner-events) || fail "the events could not be written"
written=$(date +%s)

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
e2e_screenshot main_window "$main_window"

reminder=""
reminder_shown() { reminder=$(e2e_window_named '^Reminder - Call the dentist$'); [ -n "$reminder" ]; }
reminder_gone() { [ -z "$(e2e_window_named '^Reminder - Call the dentist$')" ]; }

E2E_WAIT_TRIES=800 e2e_wait_until "no reminder came for the dentist" reminder_shown
e2e_screenshot reminder "$reminder"
# The delay box follows the description: a delay of five seconds, then Remind later.
xdotool windowfocus --sync "$reminder" key Tab ctrl+a
e2e_type_into "$reminder" "5 sec"
xdotool key alt+r
e2e_wait_until "Remind later did not close the reminder" reminder_gone
E2E_WAIT_TRIES=400 e2e_wait_until "Remind later did not remind again" reminder_shown
e2e_screenshot reminder_again "$reminder"
xdotool windowfocus --sync "$reminder" key alt+o
e2e_wait_until "OK did not close the reminder" reminder_gone

planner=""
planner_shown() { planner=$(e2e_window_named '^SmartPellam :-)$'); [ -n "$planner" ]; }
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
# Find Messages, Address Book, Feeds, QR Form, QR Clipboard Text, Notes, Scheduler.
xdotool key Down Down Down Down Down Down Return
e2e_wait_until "Tools > Scheduler showed no planner" planner_shown
sleep 0.5
e2e_screenshot planner_all "$planner"
for view in today current tomorrow week repeating; do
  xdotool windowfocus --sync "$planner" key Down
  e2e_screenshot "planner_$view" "$planner"
done
xdotool windowfocus --sync "$planner" key Escape

# The event's start is stored by the watcher: wait for it, then end the program.
while [ $(($(date +%s) - written)) -lt 50 ]; do sleep 0.5; done
sleep 2
e2e_stop_program

./prepare_accounts --event-times >"$work/events.txt" || fail "the events file could not be read"
cat "$work/events.txt"
python3 - "$work/events.txt" <<'PY' || fail "the dentist's occurrence is not stored as notified and started"
import sys
for line in open(sys.argv[1], encoding="utf-8"):
    fields = dict(f.split("=", 1) for f in line.rstrip("\n").split("\t")[1:])
    if line.startswith("Call the dentist"):
        ok = fields["notified"] == fields["start"] and fields["started"] >= fields["start"]
        sys.exit(0 if ok else 1)
sys.exit(1)
PY
grep -q "^Meeting tomorrow" "$work/events.txt" || fail "the events file lost an event"
for shot in main_window reminder reminder_again planner_all planner_today planner_current planner_tomorrow planner_week planner_repeating; do
  [ -s "$out/$shot.png" ] || fail "no picture of $shot"
done
echo "ok"
