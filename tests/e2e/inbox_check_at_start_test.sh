#!/usr/bin/env bash
# The Inbox's list while a check stores into it from the start, on a virtual
# display read over the accessibility bus, against a private Dovecot (POP3
# with APOP) on 127.0.0.1. The account Work's Inbox holds the messages a first
# "pellam /CHECKALL" fetched, more wait on the server, and the window starts
# over the Inbox:
# - F4 (Get New Mail) pressed as soon as the window is up: the list shows
#   every stored message and each arrival, once each, newest first, and the
#   Inbox's row in the tree counts them all;
# - the account set to check at the start, and the program started again
#   with three more on the server: the same.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"
e2e_private_atspi_bus "$@"

e2e_need_tools dovecot doveadm xdotool Xvfb python3
e2e_pop3_peer
e2e_first_run

# Saves the messages numbered FROM to TO on the server, dated a minute apart
# in the order of their numbers.
arrive() { # FROM TO
  local n
  for n in $(seq "$1" "$2"); do
    printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: message %02d\nDate: Mon, 1 Jun 2026 10:%02d:00 +0000\nMessage-ID: <m%02d.start@example.test>\n\nbody %s\n' \
      "$n" "$n" "$n" "$n" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
  done
}
# The subjects of the list's message rows, top down.
list_subjects() {
  { /usr/bin/python3 "$here/list_rows_atspi.py" --print "$pid" 2>/dev/null || true; } |
    sed -n 's/.*|subject|\([^|]*\).*/\1/p'
}
# The subjects "message N" down to "message 01", one a line: the list's
# order, newest first.
subjects_to() { local n; for n in $(seq "$1" -1 1); do printf 'message %02d\n' "$n"; done; }
# The list shows messages 1 to N, once each and in order, and the Inbox's row
# counts N in all.
shows_all() { # N
  [ "$(list_subjects)" = "$(subjects_to "$1")" ] && [ "$(e2e_count_in "$(e2e_folder_row Work Inbox)" total)" = "$1" ]
}
wait_all() { # N WHAT
  E2E_WAIT_TRIES=200 e2e_wait_until "$2: messages 1 to $1 once each in order (the list: $(list_subjects | tr '\n' '|'); the Inbox's row: $(e2e_folder_row Work Inbox))" \
    shows_all "$1"
}
# Stops the program and wants the stored Inbox to hold N messages.
stored() { # N
  e2e_stop_program
  e2e_read_back
  [ "$(cat "$work/inbox.txt")" = "$1" ] || fail "the Inbox holds $(cat "$work/inbox.txt") messages, not $1"
}

# ---- The Inbox filled by a first check, then more on the server
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
arrive 1 3
e2e_run_program /CHECKALL
[ "$code" -eq 0 ] || fail "the first /CHECKALL ended with $code"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 3 ] || fail "the first check stored $(cat "$work/inbox.txt") messages, not 3"
e2e_show_at_start Inbox
# The ticker's strip, which comes up by itself with unread mail, stays off:
# its own test shows it.
sed -i '/^\[Ticker\]/,/^\[/ s/^ShowMode=[0-9]*/ShowMode=0/' "$work/global.ini"
arrive 4 6

# ---- F4 as soon as the window is up
e2e_start_on_atspi
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" F4
e2e_wait_until "the check of the window's start" e2e_retrieved_at_least 6
wait_all 6 "a check begun with the window"
stored 6

# ---- The account's check at the start
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret atstart) || fail "setting the account to check at the start failed"
arrive 7 9
e2e_run_until_main_window ./pellam
e2e_close_tip
e2e_wait_until "the check at the start" e2e_retrieved_at_least 9
wait_all 9 "a check at the start"
stored 9
echo "ok"
