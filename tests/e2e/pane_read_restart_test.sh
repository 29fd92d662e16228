#!/usr/bin/env bash
# A message that the preview pane marks read stays read when the program
# starts again, on a virtual display read over the accessibility bus. The
# account Work holds three unread messages in its Inbox, where the program
# starts, and nothing else opens the Inbox's base:
# - the list's top row clicked shows the message, and after the pane's
#   delay it is read: the list shows one read row, the Inbox's row in the
#   tree "2 unread" and "3 total";
# - the program ends: the stored Inbox holds three messages, one of them
#   read;
# - started again, the list shows the same read row and the Inbox's row the
#   same counts.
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
(cd "$work" && ./prepare_accounts --newsletter-inbox Work 3) || fail "preparing the account failed"
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"
# The ticker's strip, which comes up by itself with unread mail, may lie
# over the rows the script clicks: it stays off here (its own test shows it).
sed -i '/^\[Ticker\]/,/^\[/ s/^ShowMode=[0-9]*/ShowMode=0/' "$work/global.ini"

inbox_row() { e2e_folder_row Work Inbox; }
# The list's message rows over the bus: "Y X ... read|unread", top down.
list_rows() {
  { /usr/bin/python3 "$here/list_rows_atspi.py" --print "$pid" 2>/dev/null || true; } | sed 's/|.*//'
}
# The list shows three rows, READ of them read, and the Inbox's row as many
# unread and three in all.
shows_read() { # READ
  local r unread
  r=$(inbox_row)
  unread=$(list_rows | grep -c " unread$" || true)
  [ "$(list_rows | wc -l)" = 3 ] && [ "$unread" = $((3 - $1)) ] && [ "$(e2e_count_in "$r" unread)" = "$unread" ] &&
    [ "$(e2e_count_in "$r" total)" = 3 ]
}
wait_read() { # READ WHAT
  E2E_WAIT_TRIES=300 e2e_wait_until "$2: $1 of the 3 rows read, the Inbox's row alike (the list: $(list_rows | tr '\n' '|'); the row: $(inbox_row))" \
    shows_read "$1"
}

# ---- The pane marks the shown message read
e2e_start_on_atspi
wait_read 0 "the Inbox at the start"
top=$(list_rows | head -1 | cut -d' ' -f1-2)
[ -n "$top" ] || fail "no message row to click"
# shellcheck disable=SC2086
xdotool mousemove ${top#* } ${top%% *} click 1
wait_read 1 "the shown message read after the pane's delay"
e2e_stop_program

# ---- Stored so
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 3 ] || fail "the Inbox holds $(cat "$work/inbox.txt") messages, not 3"
read_flags=0
while read -r f; do [ $((f & 2)) -eq 0 ] || read_flags=$((read_flags + 1)); done <"$work/inbox/flags.txt"
[ "$read_flags" = 1 ] || fail "$read_flags stored messages read, not 1 (flags: $(tr '\n' ' ' <"$work/inbox/flags.txt"))"

# ---- Started again: still read, counted so
e2e_run_until_main_window ./pellam
e2e_close_tip
wait_read 1 "the Inbox after the restart"
e2e_stop_program
echo "ok"
