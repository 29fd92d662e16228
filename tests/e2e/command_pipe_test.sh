#!/usr/bin/env bash
# Two processes and the command pipe between them. A first instance that
# records its main window's messages runs; starts of the built program hand
# their command lines over to it and end at once with exit code 0 (a check
# waits for its result, which the recorder never gives: 1). Lines that
# arrive before its main window is ready wait until it takes them. Then the
# program itself runs as the first instance and a second start hands over.
set -euo pipefail
program="$1"
recorder="$3"
source "$(dirname "$0")/e2e_lib.sh"
work=$(e2e_new_folder)
cleanup() {
  if [ -n "${rpid:-}" ]; then e2e_kill -9 "$rpid"; fi
  if [ -n "${ppid_first:-}" ]; then e2e_kill -9 "$ppid_first"; fi
  rm -rf "$work"
  e2e_remove_runtime
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/home" "$work/docs" "$work/rec"
e2e_place "$program" "$work/bin/pellam"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME SOFTHSM2_CONF PELLAM_TOKEN_PIN DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
: "${XDG_RUNTIME_DIR:?the test needs a runtime folder of its own}"
printf 'Subject: x\r\n\r\nx\r\n' >"$work/docs/x.eml"

fail() { echo "$1"; [ -f "$work/rec/received.txt" ] && cat "$work/rec/received.txt"; exit 1; }

# Runs a second start in a folder and checks that it ends with 0. It must
# not wait for the first instance's main window: the starts before the
# window is ready would run into the time limit (exit code 124).
hand_over() {
  local code
  set +e
  (cd "$work/docs" && timeout 20 "$work/bin/pellam" "$@" >"$work/out.txt" 2>&1)
  code=$?
  set -e
  [ "$code" -eq 0 ] || { cat "$work/out.txt"; fail "pellam $*: exit code $code"; }
}

wait_for_line() {
  for _ in $(seq 1 100); do
    grep -qx -- "$1" "$work/rec/received.txt" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line \"$1\""
}

"$recorder" "$work/rec" >"$work/rec.txt" 2>&1 &
rpid=$!
for _ in $(seq 1 200); do [ -s "$work/rec/listening" ] && break; sleep 0.05; done
[ -s "$work/rec/listening" ] || { cat "$work/rec.txt"; fail "the recorder did not start"; }

# A check waits for its result, which this recorder never gives (it drops
# the request): the start ends with 1 and says so, once the request was
# dropped. Runs in the background while the window is not ready.
hand_over_check() {
  set +e
  (cd "$work/docs" && timeout 20 "$work/bin/pellam" /CHECK Work >"$work/check-out.txt" 2>&1)
  echo $? >"$work/check-code.txt"
  set -e
}
checked_and_dropped() {
  [ -z "$1" ] || wait "$1" || true
  [ "$(cat "$work/check-code.txt")" = 1 ] || { cat "$work/check-out.txt"; fail "the check's start ended with $(cat "$work/check-code.txt")"; }
  grep -qx "the running program did not take the request" "$work/check-out.txt" ||
    { cat "$work/check-out.txt"; fail "the check's start did not tell its result"; }
}

# Before the main window is ready: the lines wait.
hand_over /NOLOGO x.eml
hand_over
hand_over_check &
check_pid=$!
sleep 0.3
[ ! -s "$work/rec/received.txt" ] || fail "lines ran before the main window was ready"
kill -0 "$check_pid" 2>/dev/null || fail "the check's start did not wait for its result"

touch "$work/rec/ready"
wait_for_line "taken"
# Only the file was forwarded (as a full path), the start without parameters
# asked for the window, the check named the account.
wait_for_line "3023 2 $work/docs/x.eml"
wait_for_line "3021 0"
wait_for_line "3071 5 Work"
! grep -qi "nologo" "$work/rec/received.txt" || fail "/NOLOGO was forwarded"
checked_and_dropped "$check_pid"

# Ready now: a check runs at once.
: >"$work/rec/received.txt"
hand_over_check
wait_for_line "3071 5 Work"
checked_and_dropped ""

hand_over /TERMINATE
wait_for_line "2625 0"
set +e
wait "$rpid"
code=$?
set -e
rpid=""
[ "$code" -eq 0 ] || { cat "$work/rec.txt"; fail "the recorder ended with $code"; }

# The program itself as the first instance.
data="$HOME/.local/share/pellam"
PELLAM_TOKEN_PIN=1234 "$work/bin/pellam" /STARTUP_TIMING_LOG >"$work/first.txt" 2>&1 &
ppid_first=$!
as_text() { iconv -f UTF-16LE -t UTF-8 "$data/ex_log.txt" 2>/dev/null | tr -d '\r'; }
for _ in $(seq 1 400); do as_text | grep 'Startup time is [0-9]' >/dev/null && break; sleep 0.05; done
as_text | grep 'Startup time is [0-9]' >/dev/null || { cat "$work/first.txt"; fail "the first instance did not start"; }
hand_over
hand_over /ACTIVATE
kill -0 "$ppid_first" || fail "the first instance ended"
hand_over /TERMINATE
for _ in $(seq 1 200); do kill -0 "$ppid_first" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$ppid_first" 2>/dev/null; then fail "/TERMINATE did not end the first instance"; fi
set +e
wait "$ppid_first"
code=$?
set -e
ppid_first=""
[ "$code" -eq 0 ] || { cat "$work/first.txt"; fail "the first instance ended with $code"; }
echo "ok"
