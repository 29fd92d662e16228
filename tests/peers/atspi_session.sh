#!/usr/bin/env bash
# Runs a command inside a private accessibility session: Xvfb on a free
# display (no TCP listener) and a private D-Bus session bus, on which the
# AT-SPI bus and its registry are started on demand. Qt programs started by
# the command join the AT-SPI bus. Exits 77 when a component is missing.
set -euo pipefail

for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool missing"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core missing"; exit 77; }

work=$(mktemp -d)
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display.txt" >"$work/xvfb.txt" 2>&1 &
xpid=$!
for _ in $(seq 1 400); do [ -s "$work/display.txt" ] && break; sleep 0.05; done
[ -s "$work/display.txt" ] || { echo "Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
export DISPLAY=":$(head -1 "$work/display.txt")"
export QT_QPA_PLATFORM=xcb
# Qt joins the accessibility bus without asking whether a reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
set +e
dbus-run-session -- "$@"
rc=$?
set -e
exit $rc
