#!/usr/bin/env bash
# The list's Show filter is each folder's own, on a virtual display, read
# over the accessibility bus: the account Work holds three plain messages in
# its Inbox and one in its Outbox. In the Inbox, Show > With Attachments
# (the list's pop-up menu) empties the list; the Outbox, clicked in the
# tree, lists its message all the same; the Inbox, clicked again, is still
# empty, as chosen there.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"
e2e_private_atspi_bus "$@"

e2e_need_tools xdotool Xvfb python3
e2e_make_work
e2e_mail_work
e2e_first_run
(cd "$work" && ./prepare_accounts --tagged-inbox Work) || fail "preparing the account failed"
printf 'From: Tester <tester@example.test>\r\nTo: friend@example.test\r\nSubject: queued\r\nMessage-ID: <queued.1@example.test>\r\n\r\nwaiting\r\n' \
  >"$work/q.eml"
(cd "$work" && ./prepare_accounts --queue Work "$work/q.eml") || fail "queueing a message failed"
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"

e2e_start_on_atspi

tree() { e2e_tree_rows; }
# "X Y" of Work's folder NAME in the tree.
folder_at() { e2e_folder_at Work "$1"; }
# The list's message rows over the bus: "Y X", top down.
list_rows() {
  { /usr/bin/python3 "$here/list_rows_atspi.py" --print "$pid" 2>/dev/null || true; } | cut -d' ' -f1-2
}
listed() { [ "$(list_rows | wc -l)" = "$1" ]; }
wait_listed() { # N WHAT
  E2E_WAIT_TRIES=150 e2e_wait_until "$2: $1 messages listed" listed "$1"
}
# Clicks Work's folder NAME in the tree (again while it is not yet there).
show_folder() { # NAME ROWS
  local at
  at_folder() {
    at=$(folder_at "$1")
    [ -n "$at" ]
  }
  E2E_WAIT_TRIES=150 e2e_wait_until "the row of $1 in the tree" at_folder "$1"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  wait_listed "$2" "$1 shown"
}

wait_listed 3 "the Inbox at the start"
# ---- Show > With Attachments from the list's pop-up menu: it ends (Select
# All, List Tabs, Quick Search, Show), so Up four times reaches Show.
read -r y x < <(list_rows | head -1)
xdotool mousemove "$x" "$y" click 1
xdotool mousemove "$x" "$y" click 3
sleep 0.5
for _ in 1 2 3 4; do xdotool key Up; sleep 0.05; done
xdotool key Right
sleep 0.3
xdotool key w
wait_listed 0 "the Inbox with attachments only"

show_folder Outbox 1
show_folder Inbox 0
show_folder Outbox 1
echo "ok"
