#!/usr/bin/env bash
# The event editor from the message list: on a virtual display the program's
# first run sets up the key token, then the helper writes a POP3 account
# "Work" whose Inbox holds three messages. The second run shows that Inbox; a
# click chooses a message and its pop-up menu's "Remind Me > Remind Me
# Later..." opens "Edit Event" on a reminder of it. The General page is
# shown, Ctrl+Tab goes to Recurrence, where "Repeat this event every" is
# ticked (a daily repeat, which shows the Advanced page), then Ctrl+Shift+Tab
# goes round to Actions and Advanced; OK stores the event. After the program ended, the events file
# holds the reminder. Pictures: the four pages.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_local_work
out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-event_editor_test}"

e2e_reminder_editor
e2e_screenshot event_general "$editor"

xdotool windowfocus --sync "$editor" key ctrl+Tab
sleep 0.3
# The first control of the page is the repeat box: Tab reaches it, Space ticks it.
xdotool key Tab space
sleep 0.3
e2e_screenshot event_recurrence "$editor"
# The Advanced page's own tabs take Ctrl+Tab once it has the focus: the way
# to Actions goes backwards from General (Categories, Links, Actions), and
# Advanced comes last.
xdotool windowfocus --sync "$editor" key ctrl+shift+Tab
sleep 0.2
for _ in 1 2 3; do xdotool key ctrl+shift+Tab; sleep 0.2; done
e2e_screenshot event_actions "$editor"
xdotool windowfocus --sync "$editor" key ctrl+shift+Tab
sleep 0.3
e2e_screenshot event_advanced "$editor"
xdotool windowfocus --sync "$editor" key alt+o
editor_gone() { ! xdotool search --onlyvisible --name "^Edit Event$" >/dev/null 2>&1; }
e2e_wait_until "OK did not close the event editor" editor_gone
e2e_stop_program

# The reminder is in the events file, a daily one.
./prepare_accounts --read-events >"$work/events.txt" || fail "the events file could not be read"
cat "$work/events.txt"
grep -q "^This is a reminder about message" "$work/events.txt" || fail "the events file holds no reminder of the message"
for page in event_general event_recurrence event_advanced event_actions; do
  [ -s "$out/$page.png" ] || fail "no picture of $page"
done
echo "ok"
