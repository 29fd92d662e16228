#!/usr/bin/env bash
# The start-up restore: an installation of two POP3 accounts, the second's
# Inbox holding 20 messages, is backed up by the backup writer; with its
# accounts and the account list gone, `pellam /RTBK:FILE` on a virtual
# display restores the archive before the accounts are shown: the main window
# shows the restored accounts (a picture restored_main_window), and the Inbox
# of the account holds the same 20 messages, byte for byte.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb xwininfo python3

e2e_local_work

e2e_backed_up_installation

# The accounts go: their folders and the account list.
rm -rf "$work/MAIL/Work" "$work/MAIL/Other"
for f in "$work"/MAIL/USERDEPT.*; do rm -f "$f"; done
if (cd "$work" && ./read_inbox Work "$work/gone") >/dev/null 2>&1; then fail "the account is still there"; fi

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam "/RTBK:$work/backup.plk"
# The tip of the day, which a start shows once a day, is closed first.
for _ in $(seq 1 40); do
  for w in $(e2e_program_windows); do
    e2e_answer_check_window "$w" "$(xdotool getwindowname "$w" 2>/dev/null)" || true
  done
  sleep 0.05
done
e2e_screenshot restored_main_window "$main_window"
e2e_stop_program

e2e_read_back
[ "$(cat "$work/inbox.txt")" = 20 ] || fail "the restored Inbox holds $(cat "$work/inbox.txt") messages, not 20"
[ "$(e2e_sums_of "$work/before")" = "$(e2e_sums_of "$work/inbox")" ] ||
  fail "the restored messages differ from the backed-up ones"
(cd "$work" && ./read_inbox --settings Other) | grep -q "^ReceiveUser=tester$" || fail "the other account was not restored"
echo "the archive restored both accounts at start-up, the Inbox with its 20 messages"
