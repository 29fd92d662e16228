#!/usr/bin/env bash
# A message sent later, on a virtual display against a private Dovecot (the
# account's logon) and Postfix on 127.0.0.1. One account, Work (as "tester"):
# - Ctrl+N opens the message editor of a new message; the recipient, the
#   subject and a line of text are typed in;
# - "Options > Postponed Sending > Other Delay..." asks for the delay: one
#   minute;
# - Send stores the message parked in the Outbox with an event for its time;
# - nothing reaches Postfix before the minute is over; then the event
#   releases the message and Postfix delivers it to Ann once.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,tester2,ann
maillog="$work/postfix/$(basename "$(value MAILLOG "$work/postfix.txt")")"
delivered="$work/postfix/vmail/ann/new"

subject="Postponed lunch"
typed="Shall we meet at noon?"

e2e_typed_new_message "$subject" "$typed"
e2e_open_menu "$editor" alt+p || fail "the Options menu did not open"
sleep 0.3
e2e_screenshot options_menu
xdotool key s
sleep 0.4
xdotool key o
delay_dialog=""
delay_open() { delay_dialog=$(e2e_window_named '^Postponed Sending'); [ -n "$delay_dialog" ]; }
e2e_wait_until "Other Delay... opened no dialog" delay_open
sleep 0.4
e2e_screenshot delay_dialog "$delay_dialog"
xdotool mousemove --window "$delay_dialog" 30 108 click 1
sleep 0.2
xdotool mousemove --window "$delay_dialog" 320 108 click 1
sleep 0.2
xdotool key --window "$delay_dialog" ctrl+a
xdotool type --delay 20 "1"
sleep 0.3
e2e_screenshot delay_one_minute "$delay_dialog"
xdotool windowfocus --sync "$delay_dialog" key alt+o
delay_closed() { [ -z "$(e2e_window_named '^Postponed Sending')" ]; }
e2e_wait_until "OK did not close the delay dialog" delay_closed

# ---- Send, then OK on the note of when it will be sent: the message waits
# in the Outbox for its minute.
e2e_press_for_window "$editor" ctrl+Return "Send did not tell when the message will be sent"
note="$new_window"
sleep 0.3
e2e_screenshot send_time_note "$note"
xdotool windowfocus --sync "$note" key Return
sent_at=$(date +%s)
editor_closed() { ! xwininfo -id "$editor" 2>/dev/null | grep -q IsViewable; }
e2e_wait_until "Send did not close the editor" editor_closed
delivered_one() { [ -n "$(ls "$delivered" 2>/dev/null)" ]; }
while [ $(($(date +%s) - sent_at)) -lt 45 ]; do
  delivered_one && fail "the message was delivered $(($(date +%s) - sent_at)) s after Send, before its time"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 1
done
e2e_screenshot main_window_waiting "$main_window"

# ---- At its time Postfix delivers it to Ann, once
E2E_WAIT_TRIES=2400 e2e_wait_until "the postponed message was not delivered" delivered_one
waited=$(($(date +%s) - sent_at))
echo "delivered ${waited} s after Send"
[ "$waited" -ge 55 ] || fail "the message went out after ${waited} s, before its minute"
sleep 3
[ "$(ls "$delivered" | wc -l)" -eq 1 ] || fail "$(ls "$delivered" | wc -l) messages delivered, not 1"
copy="$delivered/$(ls "$delivered" | head -1)"
grep -q "^Subject: $subject" "$copy" || fail "the delivered message is not the postponed one"
# The one-shot event leaves the events list once its run has ended, which a
# slow build reaches some seconds after the delivery.
event_gone() { ! ./prepare_accounts --read-events 2>/dev/null | grep -q "$subject"; }
E2E_WAIT_TRIES=600 e2e_wait_until "the postponed message's event stayed in the list" event_gone
e2e_stop_program
# The one-shot event of the message left the events list with its run.
./prepare_accounts --read-events >"$work/events.txt" || fail "the events file could not be read"
cat "$work/events.txt"
! grep -q "$subject" "$work/events.txt" || fail "the postponed message's event is still in the list"
echo "ok"
