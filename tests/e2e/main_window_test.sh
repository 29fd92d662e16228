#!/usr/bin/env bash
# Starts the program on a virtual display in an empty working directory. The
# first run sets up the key token (a new PIN, twice), the ID and the master
# key through the program's own dialogs, which the test answers by typing;
# then the main window, titled "Pellam", must appear. A second run loads the
# key after asking for the PIN and shows the main window again.
set -euo pipefail
program="$1"
for tool in Xvfb xwininfo xdotool; do command -v "$tool" >/dev/null || { echo "$tool missing"; exit 1; }; done
work=$(mktemp -d)
# Each step of the clean-up runs, whatever the one before it answered.
cleanup() {
  if [ -n "${pid:-}" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  if [ -n "${xpid:-}" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$program" "$work/pellam"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN

# Xvfb picks a free display number itself and writes it once it takes
# connections; kept to this machine (no TCP listener), and not reset when one
# run's program leaves before the next one connects.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display.txt" >"$work/xvfb.txt" 2>&1 &
xpid=$!
for _ in $(seq 1 400); do [ -s "$work/display.txt" ] && break; sleep 0.05; done
[ -s "$work/display.txt" ] || { echo "Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
display=":$(head -1 "$work/display.txt")"
export DISPLAY="$display"
unset QT_QPA_PLATFORM

# Runs the program, answers each dialog it shows with the PIN and Return, and
# waits for the main window (the program's 1000x700 window).
run_until_main_window() {
  QT_QPA_PLATFORM=xcb "$work/pellam" >"$work/out.txt" 2>&1 &
  pid=$!
  local answered=0 last=""
  for _ in $(seq 1 400); do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$work/out.txt"; exit 1; }
    local w
    w=$(xdotool search --onlyvisible --class pellam 2>/dev/null | tail -1 || true)
    if [ -n "$w" ]; then
      if xwininfo -id "$w" 2>/dev/null | grep 'Width: 1000' >/dev/null && xwininfo -id "$w" | grep 'Height: 700' >/dev/null; then
        echo "main window after $answered dialogs"
        return 0
      fi
      if [ "$w" != "$last" ]; then
        sleep 0.2
        xdotool windowfocus --sync "$w" type --delay 10 1234
        xdotool key Return
        answered=$((answered + 1))
        last="$w"
      fi
    fi
    sleep 0.05
  done
  echo "no main window"; cat "$work/out.txt"; exit 1
}

stop_program() {
  kill -TERM "$pid"
  set +e
  wait "$pid"
  local code=$?
  set -e
  pid=""
  [ "$code" -eq 0 ] || { echo "exit code $code"; cat "$work/out.txt"; exit 1; }
}

run_until_main_window
stop_program
for f in ondrlkey.dat token.dat ikey.chk; do [ -s "$work/MAIL/$f" ] || { echo "no $f after the first run"; exit 1; }; done
key=$(od -An -tx1 "$work/MAIL/ondrlkey.dat")

run_until_main_window
stop_program
[ "$key" = "$(od -An -tx1 "$work/MAIL/ondrlkey.dat")" ] || { echo "the second run changed the identity file"; exit 1; }
echo "ok"
