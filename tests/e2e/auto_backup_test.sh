#!/usr/bin/env bash
# The automatic backup on a virtual display: an installation of two POP3
# accounts, the second's Inbox holding 20 messages, has its automatic backup
# switched on for a time half a minute ahead (its scheduler event made as the
# preferences make it). Pellam starts, and when the event fires the
# Maintenance Centre comes up by itself (a picture auto_backup_centre while it
# is still up), writes the archive and closes. The archive, restored in a second working folder
# of its own (`pellam /RTBK:FILE`), gives back the same 20 messages byte for
# byte.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb xwininfo python3

e2e_local_work
centre_windows() { xdotool search --onlyvisible --name '^Maintenance Centre' 2>/dev/null || true; }
a_centre() { [ -n "$(centre_windows)" ]; }
no_centre() { [ -z "$(centre_windows)" ]; }
archive_written() { [ -s "$work/auto.plk" ]; }

e2e_first_run
(cd "$work" && ./prepare_accounts --two-pop3 Other Work 20 5) || fail "preparing the accounts failed"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 20 ] || fail "the prepared Inbox holds $(cat "$work/inbox.txt") messages"
mv "$work/inbox" "$work/before"

e2e_start_xvfb
cd "$work"
# The event is not caught up: a start that takes longer than its lead (a
# loaded machine) misses it until the next day. Such a start is ended and
# the event set again from then.
lead=30
for try in 1 2 3; do
  set_at=$(date +%s)
  ./prepare_accounts --auto-backup "$work/auto.plk" "$lead" || fail "switching the automatic backup on failed"
  e2e_run_until_main_window ./pellam
  e2e_close_tip
  took=$(( $(date +%s) - set_at ))
  [ "$took" -lt $((lead - 5)) ] && break
  [ "$try" = 3 ] && fail "the start took $took s of the event's lead of $lead s three times"
  echo "the start took $took s of the event's lead of $lead s: once more"
  e2e_stop_program
done
e2e_screenshot main_window "$main_window"
archive_written && fail "the archive was written before the event's time"
# The centre of a small installation is done within a second, and a loaded
# machine may look for it only before and after: the wait ends at the centre
# or at its archive. Its picture is taken at once, and missed when the window
# went meanwhile.
centre_or_archive() { a_centre || archive_written; }
E2E_WAIT_TRIES=1800 e2e_wait_until \
  "the automatic backup opened no Maintenance Centre and wrote no archive (the event was set at $(date -d "@$set_at" +%T) for $lead s later)" \
  centre_or_archive
if a_centre; then
  E2E_SHOT_NOW=1 e2e_screenshot auto_backup_centre "$(centre_windows | head -n 1)" 2>/dev/null ||
    echo "the Maintenance Centre closed before its picture was taken"
else
  echo "the Maintenance Centre came and went between two looks"
fi
E2E_WAIT_TRIES=1800 e2e_wait_until "the automatic backup wrote no archive" archive_written
E2E_WAIT_TRIES=1800 e2e_wait_until "the Maintenance Centre did not close after the automatic backup" no_centre
e2e_stop_program

# ---- The archive restored in a second working folder with a store key of its own.
e2e_restore_elsewhere "$work/auto.plk"
[ "$(cat "$work/second/inbox.txt")" = 20 ] ||
  fail "the restored Inbox holds $(cat "$work/second/inbox.txt") messages, not 20"
[ "$(e2e_sums_of "$work/before")" = "$(e2e_sums_of "$work/second/inbox")" ] ||
  fail "the restored messages differ from the backed-up ones"
echo "the automatic backup wrote the archive at its time, and the archive restored the 20 messages in another working folder"
