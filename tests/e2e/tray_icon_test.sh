#!/usr/bin/env bash
# The main window on a virtual display with trayer as the desktop's system
# tray, "MiniTray" on: while the window runs, the lock file "mailer-ready" of
# the runtime folder exists and is locked, and the window skips the task bar
# with its tray icon shown; minimising it (a second start with "/MIN") hides
# the window; a click on the tray icon (xdotool) brings the window back and
# a context click opens the tray menu.
# After the program ends the lock file is gone.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo xprop trayer flock
e2e_make_work
tpid=""
trap 'if [ -n "$tpid" ]; then kill "$tpid" 2>/dev/null || true; fi; e2e_cleanup' EXIT
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
: "${XDG_RUNTIME_DIR:?the test needs a runtime folder of its own}"
ready="$XDG_RUNTIME_DIR/pellam/mailer-ready"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
printf '[General]\r\nMiniTray=1\r\n' >"$work/global.ini"
e2e_start_xvfb

trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
  --transparent false >"$work/trayer.txt" 2>&1 &
tpid=$!
# The tray's panel window holds the icons it embeds.
for _ in $(seq 1 200); do xdotool search --classname '^panel$' >/dev/null 2>&1 && break; sleep 0.05; done
tray=$(xdotool search --classname '^panel$' | head -1) || { echo "trayer did not start"; cat "$work/trayer.txt"; exit 1; }

viewable() { xwininfo -id "$1" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null; }
# Waits until the command succeeds, 10 s at most.
wait_for() {
  for _ in $(seq 1 200); do "$@" && return 0; sleep 0.05; done
  return 1
}
# The program's window embedded in the tray (the tray icon), viewable.
tray_icon() {
  xwininfo -tree -id "$tray" 2>/dev/null | awk '/0x[0-9a-f]+ / {print $1}' | while read -r id; do
    [ "$id" = "$tray" ] && continue
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -i pellam >/dev/null && viewable "$id" && { echo "$id"; break; }
  done
}
icon_shown() { [ -n "$(tray_icon)" ]; }
lock_held() { [ -f "$ready" ] && ! flock -n "$ready" true; }

e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"
wait_for lock_held || { echo "no locked $ready while the window runs"; ls -la "$XDG_RUNTIME_DIR/pellam"; exit 1; }
viewable "$main_window" || { echo "the main window is not shown"; exit 1; }
# Without the task-bar button option (the default) and with a tray, the
# window is a utility window, which task bars leave out.
xprop -id "$main_window" _NET_WM_WINDOW_TYPE | grep _NET_WM_WINDOW_TYPE_UTILITY >/dev/null ||
  { echo "the window does not skip the task bar"; xprop -id "$main_window" _NET_WM_WINDOW_TYPE; exit 1; }
# Its tray icon, its way back, shows from the start.
wait_for icon_shown || { echo "no tray icon for a window without a task-bar button"; cat "$work/out.txt"; exit 1; }

(cd "$work" && timeout 20 ./pellam /MIN >"$work/second.txt" 2>&1) || { cat "$work/second.txt"; echo "the second start failed"; exit 1; }
wait_for bash -c "! xwininfo -id $main_window 2>/dev/null | grep 'Map State: IsViewable' >/dev/null" ||
  { echo "minimising did not hide the window"; cat "$work/out.txt"; exit 1; }
wait_for icon_shown || { echo "no tray icon after minimising"; xwininfo -tree -id "$tray"; cat "$work/out.txt"; exit 1; }

icon=$(tray_icon)
xdotool mousemove --window "$icon" 5 5 click 1
wait_for viewable "$main_window" || { echo "a click on the tray icon did not restore the window"; cat "$work/out.txt"; exit 1; }

# The context click opens the tray menu of the window's definitions: a
# window of the program that was not there before the click.
before=$(xdotool search --onlyvisible --class pellam 2>/dev/null | sort | tr '\n' ' ')
menu_shown() {
  for id in $(xdotool search --onlyvisible --class pellam 2>/dev/null); do
    case " $before " in *" $id "*) ;; *) return 0 ;; esac
  done
  return 1
}
xdotool mousemove --window "$icon" 5 5 click 3
wait_for menu_shown || { echo "a context click on the tray icon opened no menu"; cat "$work/out.txt"; exit 1; }
xdotool key Escape

e2e_stop_program
[ ! -e "$ready" ] || { echo "$ready is left after the program ended"; exit 1; }
echo "ok"
