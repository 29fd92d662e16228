#!/usr/bin/env bash
# A wrong PIN, or a key token module that cannot be loaded, ends the start as
# failed: a message, exit code 1, no crash, and the key files stay as they were.
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
export QT_QPA_PLATFORM=offscreen
unset SOFTHSM2_CONF
log="$work/MAIL/ex_log.txt"
as_text() { e2e_log_text "$log"; }

# First run: set-up with PIN 1234, then a clean stop.
PELLAM_TOKEN_PIN=1234 "$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log"
e2e_stop_program
key=$(od -An -tx1 "$work/MAIL/ondrlkey.dat")

# Ends by itself with exit code 1 before the main window; the log shows the box.
expect_failed_start() {
  local what="$1"
  : >"$log"
  set +e
  timeout 60 "$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1
  local code=$?
  set -e
  [ "$code" -eq 1 ] || { echo "$what: exit code $code"; cat "$work/out.txt"; exit 1; }
  as_text | grep 'MsgBox:' >/dev/null || { echo "$what: no message"; as_text; exit 1; }
  if as_text | grep 'Startup time is [0-9]' >/dev/null; then echo "$what: the program started"; exit 1; fi
  [ "$key" = "$(od -An -tx1 "$work/MAIL/ondrlkey.dat")" ] || { echo "$what: the identity file changed"; exit 1; }
}

PELLAM_TOKEN_PIN=9999 expect_failed_start "wrong PIN"
mv "$work/MAIL/softhsm2.conf" "$work/MAIL/softhsm2.conf.away"
printf 'directories.tokendir = /nonexistent/\n' >"$work/MAIL/softhsm2.conf"
PELLAM_TOKEN_PIN=1234 expect_failed_start "unusable token"
echo "ok"
