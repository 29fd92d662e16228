#!/usr/bin/env bash
# Two installations kept in step through the Maintenance Centre, as the
# synchronisation test does it, while both main windows show Work's Inbox:
# both hold the accounts Other and Work, the first's Inbox of Work 20
# messages (5 unread), the second's 8 of them, so that each side restores
# the other's accounts and makes their folder objects anew under its open
# window. Then every row of both folder trees is clicked, top down, the
# accounts expanded as they come (over the accessibility bus): each program
# stays up, each folder clicked is the selected row, its list holds as many
# messages as the counters say and the counters are the row's. Work's Inbox
# shows 20 messages on both sides, which is what its base holds once the
# programs ended.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"
e2e_private_atspi_bus "$@"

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

# ---- The second one with the same two accounts, Work's Inbox with 8 of
# those messages, and a runtime folder of its own.
e2e_second_work
e2e_first_run
(cd "$work" && ./prepare_accounts --two-pop3 Other Work 8 2) || fail "preparing the second accounts failed"
# Both show Work's Inbox from the start: its folder object is the one the
# synchronisation replaces under the list.
for ini in "$first/global.ini" "$work/global.ini"; do
  sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$ini"
  grep -q '^Last folder=\\\\Work\\Inbox' "$ini" || fail "the last folder could not be set in $ini"
done
second_runtime="$work/runtime"
mkdir -m 0700 "$second_runtime"

work="$first"
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The accessibility bus is started by its first reader: before the programs, so that they find it.
/usr/bin/python3 "$here/folder_rows_atspi.py" rows 1 >/dev/null 2>&1 || true
e2e_sync_start_pair
e2e_sync_run

# ---- Every folder of both trees clicked.
atspi() { /usr/bin/python3 "$here/folder_rows_atspi.py" "$@"; }
alive() { kill -0 "$1" 2>/dev/null || fail "the program $1 ended after the synchronisation (status of its log: $(tail -3 "$2/out.txt" 2>/dev/null))"; }
# Every row of the tree of PROGRAM (its working folder WORK, its main window
# WINDOW) taken in turn (folder_rows_atspi.py walk); shown_inbox is the
# number of messages Work's Inbox showed.
click_every_row() { # PROGRAM WORK WINDOW
  local program="$1" dir="$2" window="$3" walked
  tree_read() { atspi rows "$program" >/dev/null; }
  E2E_WAIT_TRIES=1200 e2e_wait_until "the folder tree of $program was not on the accessibility bus" tree_read
  walked=$(atspi walk "$program" "$window") || fail "the folders of $program: $walked"
  echo "$walked"
  alive "$program" "$dir"
  [ "$(wc -l <<<"$walked")" -ge 8 ] || fail "only $(wc -l <<<"$walked") folders in the tree of $program"
  shown_inbox=$(sed -n $'s/^Work\tInbox\t\\([0-9]*\\) \\/.*/\\1/p' <<<"$walked")
  [ -n "$shown_inbox" ] || fail "no Work's Inbox in the tree of $program"
}
click_every_row "$pid_first" "$first" "$main_first"
shown_first="$shown_inbox"
click_every_row "$pid_second" "$first/second" "$main_second"
shown_second="$shown_inbox"
e2e_screenshot synchronised_main_window_clicked "$main_second"

e2e_sync_stop_pair

# What Work's Inbox showed is what its base holds: 20 messages on both sides.
e2e_read_back
[ "$(cat "$work/inbox.txt")" = "$shown_first" ] && [ "$shown_first" = 20 ] ||
  fail "the first Work's Inbox showed $shown_first messages and holds $(cat "$work/inbox.txt")"
work="$first/second"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = "$shown_second" ] && [ "$shown_second" = 20 ] ||
  fail "the second Work's Inbox showed $shown_second messages and holds $(cat "$work/inbox.txt")"
work="$first"
echo "both installations stayed up through a click on every folder after the synchronisation"
