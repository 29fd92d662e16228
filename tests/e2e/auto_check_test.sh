#!/usr/bin/env bash
# The automatic mail check, on a virtual display against a private Dovecot
# (POP3 with APOP) on 127.0.0.1: a POP3 account that checks every 5 seconds
# (the value -5) is running in the main window when a message is saved into
# its mailbox with doveadm; with nothing typed after the start the program
# fetches it within two periods, keeps answering (it ends at once when asked)
# and the message is in the account's Inbox.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb

e2e_pop3_peer

# The first run sets up the store key; then the account, checking every 5 s.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret -5) || fail "preparing the account failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
# The first check runs at once and finds the mailbox empty.
for _ in $(seq 1 200); do grep -q "pop3(tester).*Logged out" "$dovecot_log" 2>/dev/null && break; sleep 0.05; done
grep -q "pop3(tester).*Logged out" "$dovecot_log" || fail "the account did not check by itself"
logouts=$(grep -c "pop3(tester).*Logged out" "$dovecot_log")

printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: arrived by itself\nMessage-ID: <auto.e2e@example.test>\n\nchecked without a click\n' |
  bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
saved=$(date +%s%N)

# Two periods: the message is fetched (a later session retrieves one message).
fetched=""
for _ in $(seq 1 200); do
  if grep "pop3(tester).*Logged out" "$dovecot_log" | tail -n +"$((logouts + 1))" | grep "retr=1/" >/dev/null; then
    fetched=1
    break
  fi
  sleep 0.05
done
[ -n "$fetched" ] || { cat "$dovecot_log"; fail "the saved message was not fetched within two periods"; }
echo "fetched after $(( ($(date +%s%N) - saved) / 1000000 )) ms"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
xdotool search --onlyvisible --class pellam >/dev/null || fail "the main window is gone"

# The window still answers: asked to end, it ends at once and cleanly.
e2e_stop_program
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 1 ] || fail "$(cat "$work/inbox.txt") messages stored, not 1"
grep -rq "Subject: arrived by itself" "$work/inbox" || fail "the stored message is not the saved one"
echo "the account fetched the saved message by itself"
