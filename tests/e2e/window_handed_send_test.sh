#!/usr/bin/env bash
# A send handed to a running program by a second start, on a virtual display
# against a private Dovecot (POP3) and Postfix on 127.0.0.1: with the main
# window shown, `pellam /SENDALL` sends the message queued in Work's Outbox
# through the running program and ends with its result; the running
# program's main window stays shown and still answers its menus. A picture of
# the window is kept after the send.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool xwininfo Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,friend
delivered="$work/postfix/vmail/friend/new"
delivered_count() { ls "$delivered" 2>/dev/null | wc -l; }
one_delivered() { [ "$(delivered_count)" -ge 1 ]; }

# The first run sets up the store key; then the account and its queue.
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" "$smtp_port" secret) || fail "preparing the account failed"
printf 'From: Tester <tester@example.test>\r\nTo: friend@example.test\r\nSubject: handed over\r\nMessage-ID: <handed.over@example.test>\r\n\r\nsent by a second start\r\n' \
  >"$work/q.eml"
(cd "$work" && ./prepare_accounts --queue Work "$work/q.eml") || fail "queueing the message failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip 80
first_window="$main_window"
mapped() { xwininfo -id "$first_window" 2>/dev/null | grep -q 'Map State: IsViewable'; }
mapped || fail "the main window is not shown before the send"

# ---- the second start hands the send over and is told its result
e2e_run_program /SENDALL
[ "$code" -eq 0 ] || fail "the second start ended with $code"
grep -qx "Work: sending done, 1 message sent" "$work/out.txt" || fail "the second start was not told the send's result"
e2e_wait_until "the queued message was not delivered" one_delivered
grep -lq "Subject: handed over" "$delivered"/* || fail "the delivered message is not the queued one"

# ---- the running program's window is still there and answers its menus
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the running program ended"
mapped || { e2e_show_logs; fail "the main window went away after the handed-over send"; }
e2e_find_main_window
[ "$main_window" = "$first_window" ] || fail "the main window was replaced by another one"
e2e_screenshot window_handed_send "$main_window"
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open after the send"
xdotool key Escape
[ "$(delivered_count)" -eq 1 ] || fail "$(delivered_count) messages delivered, not 1"

e2e_stop_program
echo "ok"
