#!/usr/bin/env bash
# Checking and sending mail from the main window, on a virtual display
# against a private Dovecot (POP3 with APOP) and Postfix on 127.0.0.1. Two
# accounts, Work (as "tester", sending its queue whenever it fetches) and
# Home (as "tester2"), with three messages queued in their Outboxes (two in
# Work's, one in Home's) and one new message waiting on the server for each:
# - "Send and Check All" chosen in the Account menu with the keyboard sends
#   the three queued messages once each (Work's are still being sent when
#   the send of all queues looks) and fetches the two new ones; a picture
#   of the window is kept;
# - "Get New Mail" chosen with Shift held checks all accounts, not only the
#   current one, and sends nothing again;
# - after a restart with one more message queued in Work's Outbox, F4 (Get
#   New Mail of the current account, Work) fetches Work once, sends that
#   message once and leaves Home alone.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,tester2,friend
delivered="$work/postfix/vmail/friend/new"
if [ "$(id -u)" = 0 ]; then chown -R dovecot:dovecot "$work/dovecot/mail"; fi

# A new message on the server for each account.
arrive() { # USER SUBJECT
  printf 'From: Sender <sender@example.test>\nTo: %s@example.test\nSubject: %s\nMessage-ID: <%s.%s@example.test>\n\nnew mail\n' \
    "$1" "$2" "$1" "${2// /-}" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u "$1"
}
# Sessions of USER that ended after retrieving one message.
fetches() { grep "pop3($1).*Logged out" "$dovecot_log" 2>/dev/null | grep -c "retr=1/" || true; }
# Waits until the command's output is at least N.
wait_for() { # N WHAT CMD...
  local want="$1" what="$2"
  shift 2
  for _ in $(seq 1 300); do
    [ "$("$@")" -ge "$want" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    sleep 0.05
  done
  cat "$dovecot_log" "$work/postfix/$(basename "$(value MAILLOG "$work/postfix.txt")")" 2>/dev/null | tail -40
  fail "$what: $("$@") after the deadline, not $want"
}
delivered_count() { ls "$delivered" 2>/dev/null | wc -l; }

# The first run sets up the store key; then the accounts and their queues.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --two-mail Work Home "$pop3_port" "$smtp_port" secret sendonfetch) ||
  fail "preparing the accounts failed"
queue() { # ACCOUNT N
  printf 'From: Tester <tester@example.test>\r\nTo: friend@example.test\r\nSubject: queued %s %s\r\nMessage-ID: <queued.%s.%s@example.test>\r\n\r\nsent from the window\r\n' \
    "$1" "$2" "$1" "$2" >"$work/q.eml"
  (cd "$work" && ./prepare_accounts --queue "$1" "$work/q.eml") || fail "queueing a message of $1 failed"
}
queue Work 1
queue Work 2
queue Home 1
arrive tester "for work"
arrive tester2 "for home"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
xdotool windowfocus --sync "$main_window"

# ---- Send and Check All from the Account menu
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open"
xdotool key a
wait_for 3 "messages delivered" delivered_count
wait_for 1 "fetches of Work" fetches tester
wait_for 1 "fetches of Home" fetches tester2
e2e_screenshot window_check_send "$main_window"

# ---- Shift with Get New Mail checks every account and sends nothing again
arrive tester "second for work"
arrive tester2 "second for home"
xdotool windowfocus --sync "$main_window"
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open"
xdotool keydown shift key g keyup shift
wait_for 2 "fetches of Work" fetches tester
wait_for 2 "fetches of Home" fetches tester2
[ "$(delivered_count)" -eq 3 ] || fail "$(delivered_count) messages delivered, not 3: a queued message went twice"
e2e_stop_program

# ---- F4 with send-on-fetch: one fetch of Work, one send, Home left alone
queue Work 3
arrive tester "third for work"
work_logins=$(( $(grep -c "pop3(tester).*Logged out" "$dovecot_log") + 1 ))
home_logins=$(grep -c "pop3(tester2).*Logged out" "$dovecot_log")
e2e_run_until_main_window ./pellam
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" F4
# The key's fetch and the send it starts both end; no further session of
# either account follows in that time (the unit tests pin the rule down).
wait_for 3 "fetches of Work" fetches tester
wait_for 4 "messages delivered" delivered_count
logins() { grep -c "pop3($1).*Logged out" "$dovecot_log" || true; }
[ "$(logins tester)" -eq "$work_logins" ] ||
  { grep "pop3(" "$dovecot_log"; fail "Work fetched $(logins tester) times in all, not $work_logins"; }
[ "$(logins tester2)" -eq "$home_logins" ] || fail "Home was checked by F4"
[ "$(delivered_count)" -eq 4 ] || fail "$(delivered_count) messages delivered, not 4"

e2e_stop_program
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 3 ] || fail "$(cat "$work/inbox.txt") messages in Work's Inbox, not 3"
grep -rq "Subject: second for work" "$work/inbox" || fail "Work's second message is not in its Inbox"
for n in "queued Work 1" "queued Work 2" "queued Home 1" "queued Work 3"; do
  grep -lq "Subject: $n" "$delivered"/* || fail "\"$n\" was not delivered"
done
echo "ok"
