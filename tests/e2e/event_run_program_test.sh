#!/usr/bin/env bash
# A scheduled event that starts a program: on a virtual display the program's
# first run sets up the key token, then the helper writes a POP3 account
# "Work" whose Inbox holds three messages. The second run shows that Inbox;
# the message's pop-up menu "Remind Me > Remind Me Later..." opens "Edit
# Event". On the Actions page "Add > Start a program" opens the run-program
# dialog, where the command line names a small script of the test's folder
# with two arguments, one with a blank in quotes. Then the start is typed on
# the General page as a few seconds from now, and OK stores the event; when
# it is due the script runs and writes its arguments into a file, one a line. Pictures: the General
# page, the Actions page with its menu, the run-program dialog.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_local_work
out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-event_run_program_test}"

e2e_reminder_editor
e2e_screenshot event_general "$editor"

# A small script of the test's folder that writes its arguments, one a line.
ran="$work/ran.txt"
cat >"$work/record.sh" <<SCRIPT
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >"$ran.part"
mv "$ran.part" "$ran"
SCRIPT
chmod 700 "$work/record.sh"

# ---- The Actions page
xdotool mousemove --window "$editor" 208 24 click 1
sleep 0.4
e2e_screenshot event_actions "$editor"

# ---- Add > Start a program (the first item of its menu)
xdotool mousemove --window "$editor" 399 85 click 1
sleep 0.5
e2e_screenshot action_menu
xdotool key Down Return
run_dialog=""
found_run_dialog() { run_dialog=$(e2e_window_named '^Start a program$'); [ -n "$run_dialog" ]; }
e2e_wait_until "Add > Start a program opened no dialog" found_run_dialog
sleep 0.3
xdotool windowfocus --sync "$run_dialog" type --delay 10 "$work/record.sh first \"second one\" %1"
xdotool windowfocus --sync "$run_dialog" key alt+w
e2e_screenshot run_program_dialog "$run_dialog"
xdotool windowfocus --sync "$run_dialog" key alt+o
run_dialog_gone() { [ -z "$(e2e_window_named '^Start a program$')" ]; }
e2e_wait_until "OK did not close the run-program dialog" run_dialog_gone
e2e_screenshot event_actions_added "$editor"

# ---- The start, typed last so that its lead only covers the two fields and
# OK: today, some seconds from now, typed over each field's whole text (a
# separator typed moves on to the next section) on the General page. An
# event stored after its start has passed is not caught up and would never
# come; the lead is short because the test waits for it in full.
xdotool mousemove --window "$editor" 47 24 click 1
sleep 0.4
due=$(($(date +%s) + 30))
due_day=$(date -d "@$due" '+%Y-%m-%d')
due_time=$(date -d "@$due" '+%H:%M:%S')
type_field() { # X TEXT
  xdotool mousemove --window "$editor" "$1" 175 click 1
  sleep 0.2
  xdotool key --window "$editor" ctrl+a
  xdotool type --delay 30 "$2"
  sleep 0.2
}
type_field 200 "$due_day"
type_field 390 "$due_time"
e2e_screenshot event_start "$editor"
xdotool windowfocus --sync "$editor" key alt+o
editor_gone() { ! xdotool search --onlyvisible --name "^Edit Event" >/dev/null 2>&1; }
e2e_wait_until "OK did not close the event editor" editor_gone
[ "$(date +%s)" -lt "$due" ] || fail "the event was stored after its start had passed ($(date '+%H:%M:%S') for $due_time): the steps took longer than its lead"

# ---- At its time the reminder comes up: the reminder's open-link action
# waits for its OK (reminder.png), and the actions after it with it. Then
# the script runs with its arguments, the linked message's link as the
# third one.
reminder=""
reminder_up() { reminder=$(xdotool search --onlyvisible --name "^Event .*reminder about message" 2>/dev/null | head -1 || true); [ -n "$reminder" ]; }
E2E_WAIT_TRIES=2400 e2e_wait_until "the event showed no reminder" reminder_up
e2e_screenshot reminder "$reminder"
xdotool windowfocus --sync "$reminder" key alt+o
program_ran() { [ -s "$ran" ]; }
E2E_WAIT_TRIES=1200 e2e_wait_until "the event did not start the program" program_ran
cat "$ran"
[ "$(sed -n 1p "$ran")" = "first" ] || fail "the first argument is not \"first\""
[ "$(sed -n 2p "$ran")" = "second one" ] || fail "the quoted argument did not arrive as one"
sed -n 3p "$ran" | grep -q '^mailmsg:' || fail "%1 did not bring the linked message"
[ "$(wc -l <"$ran")" -eq 3 ] || fail "the program got $(wc -l <"$ran") arguments, not 3"
e2e_stop_program
for page in event_start event_actions action_menu run_program_dialog event_actions_added; do
  [ -s "$out/$page.png" ] || fail "no picture of $page"
done
echo "ok"
