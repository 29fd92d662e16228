#!/usr/bin/env bash
# Starts the program on a virtual display and expects its main window,
# titled "Pellam", to appear; then ends it with SIGTERM.
set -euo pipefail
program="$1"
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || { echo "Xvfb or xwininfo missing"; exit 1; }
work=$(mktemp -d)
trap '[ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; [ -n "${xpid:-}" ] && kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
cp "$program" "$work/pellam"

# A free display number, kept to this machine (no TCP listener).
for n in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.txt" 2>&1 &
xpid=$!
for _ in $(seq 1 100); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.05; done

unset QT_QPA_PLATFORM
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$work/pellam" >"$work/out.txt" 2>&1 &
pid=$!
found=""
for _ in $(seq 1 200); do
  if xwininfo -display "$display" -root -tree 2>/dev/null | grep -q '"Pellam": ("pellam"'; then found=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$found" ] || { echo "no main window"; cat "$work/out.txt"; exit 1; }

kill -TERM "$pid"
set +e
wait "$pid"
code=$?
set -e
pid=""
[ "$code" -eq 0 ] || { echo "exit code $code"; cat "$work/out.txt"; exit 1; }
echo "ok"
