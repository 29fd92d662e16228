#!/usr/bin/env bash
# The folder tree's counters follow a send and a read at once, on a virtual
# display against a private Dovecot (POP3) and Postfix on 127.0.0.1, read
# over the accessibility bus. The account Work holds one message in its
# Outbox and the server four new ones for it; nothing but the Inbox is
# opened:
# - F4 fetches the four and sends the queued message (Work sends whenever it
#   fetches): the Outbox row then counts nothing, the Sent Mail row counts
#   the sent message, the Inbox row "4 total" and, like the account's row,
#   as many unread as the list shows (the preview reads one after a while);
# - the Inbox's messages all marked read with the keyboard: its row and the
#   account's show no unread count, the Inbox's still "4 total".
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"
e2e_private_atspi_bus "$@"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,tester2,friend
delivered="$work/postfix/vmail/friend/new"
chown -R dovecot:dovecot "$work/dovecot/mail"

arrive() { # SUBJECT
  printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: %s\nMessage-ID: <%s@example.test>\n\nnew mail\n' \
    "$1" "${1// /-}" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
}
delivered_count() { ls "$delivered" 2>/dev/null | wc -l; }
retrieved() { grep "pop3(tester).*Logged out" "$dovecot_log" 2>/dev/null | grep -o "retr=[0-9]*" | cut -d= -f2 | awk "{ s += \$1 } END { print s + 0 }"; }

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --two-mail Work Home "$pop3_port" "$smtp_port" secret sendonfetch) ||
  fail "preparing the accounts failed"
printf 'From: Tester <tester@example.test>\r\nTo: friend@example.test\r\nSubject: queued\r\nMessage-ID: <queued.1@example.test>\r\n\r\nsent from the window\r\n' \
  >"$work/q.eml"
(cd "$work" && ./prepare_accounts --queue Work "$work/q.eml") || fail "queueing a message failed"
for n in 1 2 3 4; do arrive "new $n"; done
# The program starts on Work's Inbox.
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"
# The ticker's strip, which comes up by itself with unread mail, may lie
# over the rows the script clicks: it stays off here (its own test shows it).
sed -i '/^\[Ticker\]/,/^\[/ s/^ShowMode=[0-9]*/ShowMode=0/' "$work/global.ini"
grep -q '^ShowMode=0' "$work/global.ini" || fail "the ticker could not be switched off in global.ini"

e2e_start_on_atspi

tree() { e2e_tree_names; }
row_of() { e2e_folder_row Work "$1"; }
account_row() { tree | grep "^Work	account" | head -1 || true; }
# The list's message rows over the bus: "Y X read|unread", top down.
list_rows() {
  { /usr/bin/python3 "$here/list_rows_atspi.py" --print "$pid" 2>/dev/null || true; } | sed 's/|.*//'
}
row_says() { # NAME UNREAD TOTAL
  local r
  r=$(row_of "$1")
  [ -n "$r" ] && [ "$(e2e_count_in "$r" unread)" = "$2" ] && [ "$(e2e_count_in "$r" total)" = "$3" ]
}
wait_row() { # NAME UNREAD TOTAL
  E2E_WAIT_TRIES=150 e2e_wait_until "the row of $1 with $2 unread and $3 total (it is: $(row_of "$1"); the tree: $(tree | tr '\n' '|'))" \
    row_says "$@"
}
account_says() { [ "$(e2e_count_in "$(account_row)" unread)" = "$1" ]; }
wait_account() { # UNREAD
  E2E_WAIT_TRIES=150 e2e_wait_until "the account's row with $1 unread (it was: $(account_row))" account_says "$1"
}

# ---- The fetch and the send
echo "fetching and sending"
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" F4
sent_one() { [ "$(delivered_count)" -ge 1 ]; }
fetched_four() { [ "$(retrieved)" -ge 4 ]; }
E2E_WAIT_TRIES=1200 e2e_wait_until "the queued message delivered" sent_one
E2E_WAIT_TRIES=1200 e2e_wait_until "the four messages fetched ($(retrieved))" fetched_four
# The message shown in the preview is marked read after a while: the rows'
# unread counts are the list's, the Inbox's total the four.
inbox_is_list() {
  local r unread
  r=$(row_of Inbox)
  unread=$(list_rows | grep -c " unread$" || true)
  [ "$(list_rows | wc -l)" = 4 ] && [ "$(e2e_count_in "$r" unread)" = "$unread" ] && [ "$(e2e_count_in "$r" total)" = 4 ] &&
    [ "$(e2e_count_in "$(account_row)" unread)" = "$unread" ]
}
E2E_WAIT_TRIES=150 e2e_wait_until "the rows of the Inbox and of Work with the list's unread count, the Inbox's with 4 total" inbox_is_list
wait_row Outbox 0 0
wait_row "Sent Mail" 0 1

# ---- Every message read: the list's top row clicked, the bottom one with
# Shift, and the four marked read (Ctrl+M)
echo "marking the messages read"
top=$(list_rows | head -1 | cut -d' ' -f1-2)
bottom=$(list_rows | tail -1 | cut -d' ' -f1-2)
[ -n "$top" ] || fail "no message row to click"
# shellcheck disable=SC2086
xdotool mousemove ${top#* } ${top%% *} click 1
# shellcheck disable=SC2086
xdotool mousemove ${bottom#* } ${bottom%% *} keydown shift click 1 keyup shift
xdotool key --window "$main_window" ctrl+m
wait_row Inbox 0 4
wait_account 0
wait_row Outbox 0 0
wait_row "Sent Mail" 0 1

e2e_stop_program
[ "$(delivered_count)" -eq 1 ] || fail "$(delivered_count) messages delivered, not 1"
echo "ok"
