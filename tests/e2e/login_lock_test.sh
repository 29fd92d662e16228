#!/usr/bin/env bash
# The start-up login over a slave account: while a second process holds the
# account's lock file, a log-on from the command line is refused with
# message 275 naming that ACCOUNT.LCK, the dialog comes back (a run without a
# display cancels it) and the start fails with exit code 1; once the lock is free,
# the same command line logs on and the start goes on.
set -euo pipefail
program="$1"
prepare="${2:-}"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
command -v flock >/dev/null || { echo "flock is missing"; exit 1; }
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work

e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
mkdir -p "$work/MAIL"
export QT_QPA_PLATFORM=offscreen
export PELLAM_TOKEN_PIN=1234
unset SOFTHSM2_CONF
log="$work/MAIL/ex_log.txt"

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --slave "s3cret") || { echo "preparing the accounts failed"; exit 1; }
: >"$log"

lockfile="$work/MAIL/Alpha/ACCOUNT.LCK"
holder_fifo="$work/holder"
mkfifo "$holder_fifo"
# The second process: holds the lock until the fifo is written to.
flock "$lockfile" cat "$holder_fifo" >/dev/null &
holder=$!
for _ in $(seq 1 100); do
  if ! flock -n "$lockfile" true 2>/dev/null; then break; fi
  sleep 0.05
done

set +e
timeout 60 "$work/pellam" /STARTUP_TIMING_LOG "/LOGIN U=alpha;P=s3cret" >"$work/out.txt" 2>&1
code=$?
set -e
echo done >"$holder_fifo"
wait "$holder" || true
[ "$code" -eq 1 ] || { echo "refused login: exit code $code"; cat "$work/out.txt"; exit 1; }
text=$(e2e_log_text "$log")
grep -q 'Account "Alpha" is locked' <<< "$text" || { echo "message 275 missing"; echo "$text"; exit 1; }
grep -qF "Alpha/ACCOUNT.LCK" <<< "$text" || { echo "the lock file is not named"; echo "$text"; exit 1; }
if grep -q "s3cret" <<< "$text"; then echo "the password reached the log"; exit 1; fi
if grep -q "Startup time is" <<< "$text"; then echo "the start went on after the refused login"; exit 1; fi

: >"$log"
"$work/pellam" /STARTUP_TIMING_LOG "/LOGIN U=alpha;P=s3cret" >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
# The program holds the lock now.
if flock -n "$lockfile" true; then echo "the logged-on account is not locked"; e2e_stop_program; exit 1; fi
e2e_stop_program
echo "ok"
