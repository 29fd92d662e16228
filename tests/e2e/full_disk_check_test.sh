#!/usr/bin/env bash
# "pellam /CHECKALL" on a nearly full disk, against a private Dovecot (POP3
# with APOP) on 127.0.0.1, for an account that deletes on the server what it
# fetched. The working folder's MAIL folder is a small tmpfs of its own; 30
# times (PELLAM_E2E_FULL_DISK_RUNS, fewer in the sanitizer build, where each
# start of the program takes many times longer), three new messages wait on
# the server and a filler file leaves the tmpfs between 2 and 22 KB free
# while one check runs, so that the disk fills at different points of the
# check, and surely in the runs with least room:
# - a check that tells of a write it could not make ends with 1; one that
#   ends with 0 printed its "check done" line;
# - with the filler gone, the next check ends with 0 and empties the server;
# - over all the checks every message is stored once, byte for byte.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot python3 fallocate mount umount df
[ "$(id -u)" = 0 ] || { echo "skipped: mounting the small tmpfs needs root"; exit 77; }

e2e_pop3_peer
mkdir -p "$work/MAIL"
if ! mount -t tmpfs -o size=8m,mode=0755 tmpfs "$work/MAIL" 2>"$work/mount.txt"; then
  echo "skipped: no tmpfs can be mounted here: $(cat "$work/mount.txt")"
  exit 77
fi
trap 'umount "$work/MAIL" 2>/dev/null || true; cleanup_pop3_peer' EXIT

# The first run sets up the store key; then the account.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret &&
  ./prepare_accounts --deletes-on-server Work) || fail "preparing the account failed"

# Three messages of run N (LF line ends) into the Maildir, and their stored
# form (CR LF) into $work/sent.
deliver() {
  python3 - "$maildir/new" "$work/sent" "$1" <<'EOF'
import os, sys
new, sent, run = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(sent, exist_ok=True)
for i in range(3):
    n = run * 3 + i
    body = "".join("line %d of message %d, a little text to fill it\n" % (l, n) for l in range(8 + n % 5))
    msg = ("From: Sender <s%d@example.test>\nTo: tester@example.test\nSubject: full disk %d\n"
           "Message-ID: <full%d@example.test>\n\n%s" % (n, n, n, body))
    name = "%d.M%dP1.e2e" % (1700000000 + n, n)
    with open(os.path.join(new, name), "w") as f:
        f.write(msg)
    with open(os.path.join(sent, name), "w", newline="") as f:
        f.write(msg.replace("\n", "\r\n"))
EOF
  chown -R dovecot:dovecot "$(dirname "$maildir")"
}

free_bytes() { df --output=avail -B1 "$work/MAIL" | tail -1 | tr -d ' '; }
filler="$work/MAIL/filler.bin"

runs=${PELLAM_E2E_FULL_DISK_RUNS:-30}
failed_checks=0
for run in $(seq 0 $((runs - 1))); do
  deliver "$run"
  # 2, 6, ... 22 KB free while the check runs.
  leave=$(( (2 + run % 6 * 4) * 1024 ))
  rm -f "$filler"
  sync
  room=$(free_bytes)
  [ "$room" -gt "$leave" ] || fail "run $run: only $room bytes free before the filler"
  fallocate -l $(( room - leave )) "$filler" || fail "run $run: the filler cannot be made"
  e2e_run_program /CHECKALL
  full_code=$code
  cp "$work/out.txt" "$work/out-full-$run.txt"
  rm -f "$filler"
  if grep -q "could not be written\|No space left on device\|could not finish" "$work/out-full-$run.txt"; then
    [ "$full_code" -eq 1 ] || fail "run $run: a write failed and /CHECKALL ended with $full_code"
  fi
  if [ "$full_code" -eq 0 ]; then
    grep -q "Work: check done" "$work/out-full-$run.txt" || fail "run $run: /CHECKALL ended with 0 without its line"
  else
    failed_checks=$((failed_checks + 1))
    grep -q "check done" "$work/out-full-$run.txt" && ! grep -q "could not" "$work/out-full-$run.txt" &&
      fail "run $run: /CHECKALL ended with $full_code and said nothing of a failed write"
  fi

  e2e_run_program /CHECKALL
  [ "$code" -eq 0 ] || fail "run $run: the check after the room returned ended with $code"
  status=$(bash "$peers/dovecot.sh" doveadm "$work/dovecot" -f flow mailbox status -u tester messages INBOX \
    2>/dev/null || true)
  case "$status" in *messages=0*) ;; *) fail "run $run: the server still holds mail: $status" ;; esac
done

e2e_read_back
[ "$(cat "$work/inbox.txt")" = $((runs * 3)) ] ||
  fail "$(cat "$work/inbox.txt") messages stored, not $((runs * 3)) (each once)"
[ "$(e2e_sums_of "$work/inbox")" = "$(e2e_sums_of "$work/sent")" ] ||
  fail "the stored messages differ from those on the server"
# The window is one the disk's limit reaches.
[ "$failed_checks" -gt 0 ] || fail "no check met the full disk"
echo "the full disk failed $failed_checks of $runs checks; every message was stored once"
