#!/usr/bin/env bash
# `pellam /RTBK:FILE` on a nearly full disk: a backup whose Inbox of Work
# holds 2,000 messages is restored into an installation without accounts
# whose MAIL folder is a small tmpfs with 300 KB free, less than the Inbox
# needs. The start ends with exit code 1 and a sentence on stderr; with the
# room back, the next `pellam /RTBK:FILE` fills the accounts the first run
# made, every message once and byte for byte.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb xwininfo python3 fallocate mount umount df
[ "$(id -u)" = 0 ] || { echo "skipped: mounting the small tmpfs needs root"; exit 77; }

e2e_local_work

e2e_first_run
(cd "$work" && ./prepare_accounts --two-pop3 Other Work 2000 5) || fail "preparing the accounts failed"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 2000 ] || fail "the prepared Inbox holds $(cat "$work/inbox.txt") messages"
mv "$work/inbox" "$work/before"
(cd "$work" && ./prepare_accounts --backup "$work/backup.plk") || fail "the backup failed"
archive="$work/backup.plk"
before="$work/before"

e2e_start_xvfb
e2e_second_work
if ! mount -t tmpfs -o size=16m,mode=0755 tmpfs "$work/MAIL" 2>"$work/mount.txt"; then
  echo "skipped: no tmpfs can be mounted here: $(cat "$work/mount.txt")"
  exit 77
fi
small="$work/MAIL"
trap 'umount "$small" 2>/dev/null || true; cleanup_local_work' EXIT
QT_QPA_PLATFORM=offscreen e2e_first_run

filler="$small/filler.bin"
sync
room=$(df --output=avail -B1 "$small" | tail -1 | tr -d ' ')
fallocate -l $((room - 300 * 1024)) "$filler" || fail "the filler cannot be made"
set +e
(cd "$work" && QT_QPA_PLATFORM=offscreen timeout 120 ./pellam "/RTBK:$archive") >"$work/out.txt" 2>&1
code=$?
set -e
[ "$code" = 1 ] || fail "the restore on the full disk ended with exit code $code, not 1"
grep -q "was not restored whole" "$work/out.txt" || fail "the restore on the full disk said nothing on stderr"
rm -f "$filler"

cd "$work"
e2e_run_until_main_window ./pellam "/RTBK:$archive"
e2e_close_tip
e2e_stop_program
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 2000 ] || fail "with room the Inbox holds $(cat "$work/inbox.txt") messages, not 2000"
[ "$(e2e_sums_of "$before")" = "$(e2e_sums_of "$work/inbox")" ] || fail "the restored messages differ from the backed-up ones"
(cd "$work" && ./read_inbox --settings Other) | grep -q "^ReceiveUser=tester$" || fail "the other account was not restored"
echo "the restore on the full disk ended with exit code 1; the next one with room added the 2,000 messages"
