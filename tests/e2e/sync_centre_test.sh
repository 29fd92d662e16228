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
trap e2e_sync_cleanup EXIT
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
e2e_sync_start_pair
# The two centres lie at one place of the screen: the one pictured comes on top.
shots() { # STAGE FIRST SECOND
  case "$1" in
    waiting)
      xdotool windowraise "$2"; e2e_screenshot sync_waiting_first "$2"
      xdotool windowraise "$3"; e2e_screenshot sync_waiting_second "$3" ;;
    accounts) xdotool windowraise "$2"; e2e_screenshot sync_accounts "$2" ;;
  esac
}
E2E_SYNC_SHOT=shots e2e_sync_run
[ -z "$(find "$exchange" -mindepth 1 -maxdepth 1)" ] || fail "the exchange folder keeps $(ls "$exchange")"
sleep 0.5
e2e_screenshot synchronised_main_window "$main_second"

e2e_sync_stop_pair

work="$first/second"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 20 ] || fail "the synchronised Inbox holds $(cat "$work/inbox.txt") messages, not 20"
[ "$(e2e_sums_of "$first/before")" = "$(e2e_sums_of "$work/inbox")" ] ||
  fail "the synchronised messages differ from the first installation's"
work="$first"
echo "the second installation got the first one's 20 messages through the data exchange folder"
