#!/usr/bin/env bash
# `pellam /RTBK:FILE` into an installation that has the archive's accounts:
# a backup of two POP3 accounts, the Inbox of Work holding 20 messages, goes
# to a second installation with the same two accounts, whose Inbox holds the
# first 5 of them. A damaged copy of the archive (cut short, or a byte
# flipped inside it) ends the start with exit code 1 and a sentence on
# stderr and in the exception log, and adds nothing; the whole archive then
# adds the 15 missing messages, byte for byte, and a second restore of it
# adds none.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb xwininfo python3

e2e_local_work

e2e_backed_up_installation
archive="$work/backup.plk"
before="$work/before"
size=$(stat -c %s "$archive")
head -c $((size * 2 / 3)) "$archive" >"$work/cut.plk"
python3 - "$archive" "$work/flipped.plk" $((size * 2 / 3)) <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[int(sys.argv[3])] ^= 0x10
open(sys.argv[2], "wb").write(data)
PY

e2e_start_xvfb
e2e_second_work
QT_QPA_PLATFORM=offscreen e2e_first_run
(cd "$work" && ./prepare_accounts --two-pop3 Other Work 5 0) || fail "preparing the second installation failed"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 5 ] || fail "the second installation's Inbox holds $(cat "$work/inbox.txt") messages"

for damaged in cut flipped; do
  set +e
  (cd "$work" && QT_QPA_PLATFORM=offscreen timeout 120 ./pellam "/RTBK:$first/$damaged.plk") >"$work/out.txt" 2>&1
  code=$?
  set -e
  [ "$code" = 1 ] || fail "the $damaged archive ended the start with exit code $code, not 1"
  grep -q "was not restored" "$work/out.txt" || fail "the $damaged archive's restore said nothing on stderr"
  e2e_log_text "$log" | grep -q "backup $first/$damaged.plk was not restored" ||
    fail "the exception log has no line on the $damaged archive"
  e2e_read_back
  [ "$(cat "$work/inbox.txt")" = 5 ] || fail "the $damaged archive left $(cat "$work/inbox.txt") messages, not 5"
done

for run in 1 2; do
  cd "$work"
  e2e_run_until_main_window ./pellam "/RTBK:$archive"
  e2e_close_tip
  e2e_stop_program
  e2e_read_back
  [ "$(cat "$work/inbox.txt")" = 20 ] || fail "after restore $run the Inbox holds $(cat "$work/inbox.txt") messages, not 20"
  [ "$(e2e_sums_of "$before")" = "$(e2e_sums_of "$work/inbox")" ] ||
    fail "after restore $run the messages differ from the backed-up ones"
done
(cd "$work" && ./read_inbox --settings Other) | grep -q "^ReceiveUser=tester$" || fail "the other account was lost"
echo "the archive added the 15 messages the installation's accounts lacked, once; damaged copies ended with exit code 1"
