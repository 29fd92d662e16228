#!/usr/bin/env bash
# Two installations kept in step through the Maintenance Centre on one
# virtual display: the first holds two POP3 accounts, the second's Inbox of
# Work 20 messages, the second none. Each program runs in a working folder and
# a runtime folder of its own; "File > Synchronise..." opens the centre on its
# Synchronise page in both, the same data exchange folder goes into each, and
# OK shows the waiting pages, which find each other and show both numbers (a
# picture of each, sync_waiting_first and sync_waiting_second). OK on both
# confirms the other's number; Select all and OK on the first side's account
# page choose the accounts, which the second side follows. Both run the three
# steps to their final pages, and OK closes them: the exchange folder is empty
# then, and the second installation's Inbox of Work holds the same 20
# messages, byte for byte.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb xwininfo python3

e2e_make_work
cleanup_run() {
  [ -n "${first:-}" ] && work="$first"
  [ -n "${pid_first:-}" ] && e2e_kill -TERM "$pid_first"
  [ -n "${pid_second:-}" ] && e2e_kill -TERM "$pid_second"
  [ -n "${xpid:-}" ] && e2e_kill -TERM "$xpid"
  e2e_cleanup
}
trap cleanup_run EXIT
e2e_mail_work

# ---- The first installation: Work's Inbox holds 20 messages (kept in $first/before).
e2e_first_run
(cd "$work" && ./prepare_accounts --two-pop3 Other Work 20 5) || fail "preparing the accounts failed"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 20 ] || fail "the prepared Inbox holds $(cat "$work/inbox.txt") messages"
mv "$work/inbox" "$work/before"
exchange="$work/exchange"
mkdir -p "$exchange"

# ---- The second one, without accounts, with a runtime folder of its own.
e2e_second_work
e2e_first_run
second_runtime="$work/runtime"
mkdir -m 0700 "$second_runtime"

work="$first"
e2e_start_xvfb
export E2E_ONE_PROGRAM=1
cd "$first"
e2e_run_until_main_window ./pellam
e2e_close_tip
pid_first="$pid"
main_first="$main_window"
cd "$first/second"
work="$first/second"
e2e_run_until_main_window env XDG_RUNTIME_DIR="$second_runtime" ./pellam
e2e_close_tip
pid_second="$pid"
main_second="$main_window"
work="$first"

centre_of() { xdotool search --onlyvisible --all --pid "$1" --name '^Maintenance Centre' 2>/dev/null | head -1 || true; }
signal_files() { find "$exchange" -maxdepth 1 -name '*.bsn' | wc -l; }
two_signals() { [ "$(signal_files)" -ge 2 ]; }
# The centre of the program PID ($centre) opened by File > Synchronise...,
# the folder typed and OK pressed.
open_sync() { # PID MAIN
  pid="$1"
  e2e_open_menu "$2" alt+f || fail "the File menu did not open"
  xdotool key y
  centre_up() { [ -n "$(centre_of "$pid")" ]; }
  e2e_wait_until "File > Synchronise showed no centre" centre_up
  centre=$(centre_of "$pid")
  sleep 0.3
  xdotool windowfocus --sync "$centre" key ctrl+a
  e2e_type_into "$centre" "$exchange"
  xdotool windowfocus --sync "$centre" key alt+o
}
open_sync "$pid_first" "$main_first"
centre_first="$centre"
open_sync "$pid_second" "$main_second"
centre_second="$centre"
pid="$pid_first"
e2e_wait_until "the two signal files were not written" two_signals
# The sides find each other within a few ticks of a second.
sleep 4
# The two centres lie at one place of the screen: the one pictured comes on top.
shot_of() { # NAME W
  xdotool windowraise "$2"
  e2e_screenshot "$1" "$2"
}
shot_of sync_waiting_first "$centre_first"
shot_of sync_waiting_second "$centre_second"

# Both confirm the other's number; the first chooses every account.
xdotool windowfocus --sync "$centre_first" key alt+o
xdotool windowfocus --sync "$centre_second" key alt+o
sleep 0.5
shot_of sync_accounts "$centre_first"
xdotool windowfocus --sync "$centre_first" key alt+s
xdotool windowfocus --sync "$centre_first" key alt+o

# Both step-2 files are there once each side exported what the other lacks;
# each side then restores the other's within a tick. OK closes each centre
# once it reached its final page (OK does nothing while a step runs or waits).
pl2_files() { [ "$(find "$exchange" -maxdepth 1 -name '*.PL2' | wc -l)" -ge 2 ]; }
E2E_WAIT_TRIES=1200 e2e_wait_until "the step-2 files were not written" pl2_files
sleep 3
both_closed() {
  local c
  for c in "$pid_first:$centre_first" "$pid_second:$centre_second"; do
    [ -n "$(centre_of "${c%%:*}")" ] && xdotool windowfocus --sync "${c#*:}" key alt+o 2>/dev/null || true
  done
  sleep 0.3
  [ -z "$(centre_of "$pid_first")" ] && [ -z "$(centre_of "$pid_second")" ]
}
E2E_WAIT_TRIES=600 e2e_wait_until "the centres did not reach their final pages" both_closed
[ -z "$(find "$exchange" -mindepth 1 -maxdepth 1)" ] || fail "the exchange folder keeps $(ls "$exchange")"
sleep 0.5
e2e_screenshot synchronised_main_window "$main_second"

pid="$pid_second"
pid_second=""
e2e_stop_program
pid="$pid_first"
pid_first=""
e2e_stop_program

work="$first/second"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 20 ] || fail "the synchronised Inbox holds $(cat "$work/inbox.txt") messages, not 20"
[ "$(e2e_sums_of "$first/before")" = "$(e2e_sums_of "$work/inbox")" ] ||
  fail "the synchronised messages differ from the first installation's"
work="$first"
echo "the second installation got the first one's 20 messages through the data exchange folder"
