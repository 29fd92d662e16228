#!/usr/bin/env bash
# What `make run` does on a fresh machine, on a virtual display: the program
# starts from its build folder with no MAIL/ beside it, so its working
# directory is ~/.local/share/pellam and its settings go to ~/.config/pellam.
# The first run sets up the key token (a new PIN, twice), the ID and the master
# key through the program's dialogs and reaches the main window. Then the build
# folder is thrown away (as `make clean` does) and a new build starts: it finds
# the same store, asks for the same PIN only, and reaches the main window.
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
mkdir -p "$work/home"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME SOFTHSM2_CONF PELLAM_TOKEN_PIN WAYLAND_DISPLAY
data="$HOME/.local/share/pellam"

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

# Runs the build's program, answers each dialog with the PIN and Return, and
# waits for the main window (the program's 1000x700 window).
run_until_main_window() {
  local build="$1"
  "$build/bin/pellam" >"$work/out.txt" 2>&1 &
  pid=$!
  answered=0
  local last=""
  for _ in $(seq 1 400); do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early on $DISPLAY"; cat "$work/out.txt" "$work/xvfb.txt"; exit 1; }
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

new_build() { mkdir -p "$1/bin"; cp "$program" "$1/bin/pellam"; }

new_build "$work/build"
run_until_main_window "$work/build"
stop_program
for f in ondrlkey.dat token.dat ikey.chk softhsm2.conf; do
  [ -s "$data/$f" ] || { echo "no $f in $data after the first run"; ls -la "$data"; exit 1; }
done
[ -f "$HOME/.config/pellam/global.ini" ] || { echo "no global.ini in ~/.config/pellam"; exit 1; }
[ "$(ls -A "$work/build/bin")" = "pellam" ] || { echo "the first run wrote into the build folder:"; ls -A "$work/build/bin"; exit 1; }
key=$(od -An -tx1 "$data/ondrlkey.dat")

rm -rf "$work/build"
new_build "$work/build"
run_until_main_window "$work/build"
stop_program
[ "$answered" -eq 1 ] || { echo "the run after the new build answered $answered dialogs, not the PIN alone"; exit 1; }
[ "$key" = "$(od -An -tx1 "$data/ondrlkey.dat")" ] || { echo "the new build changed the identity file"; exit 1; }
echo "ok"
