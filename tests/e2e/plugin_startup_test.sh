#!/usr/bin/env bash
# A plug-in configured in the plug-in settings file loads at start: on a
# virtual display the program's first run sets up the key token, the helper
# writes the settings file naming the test plug-in, and the second run loads
# it. The plug-in writes each call it gets to a file: it must have been
# initialised and handed the core bridge once by the end of start-up, and
# finalised when the program ends. The start-up timing log shows the main
# window's events to plug-ins raised in their order. Tools > Preferences... then shows the
# Plug-Ins page, whose picture is kept beside the main window's.
set -euo pipefail
program="$1"
prepare="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
plugin="${PELLAM_TEST_PLUGIN_DIR:-}/plx_full.so"
[ -f "$plugin" ] || { echo "skipped: the test plug-in $plugin is not built"; exit 77; }
source "$here/e2e_lib.sh"
fail() { echo "$1"; exit 1; }

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
export PELLAM_TEST_PLUGIN_LOG="$work/plugin_calls.txt"
e2e_start_xvfb

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam" "$@"; }

run_until_main_window
e2e_stop_program
[ ! -e "$PELLAM_TEST_PLUGIN_LOG" ] || fail "a plug-in was called before any was configured"
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --plugin "$plugin") || fail "writing the plug-in settings failed"

run_until_main_window /STARTUP_TIMING_LOG
e2e_wait_until "the plug-in was not handed the core bridge" grep -qx bridge "$PELLAM_TEST_PLUGIN_LOG"
log="$work/MAIL/ex_log.txt"
events() { e2e_log_text "$log" | grep -oE '(Before|After) PLXNotifyMainForm[A-Za-z]+$' | tr '\n' ' '; }
shown() { [ "$(events)" = "Before PLXNotifyMainFormAfterCreate After PLXNotifyMainFormAfterCreate Before PLXNotifyMainFormBeforeShow After PLXNotifyMainFormBeforeShow Before PLXNotifyMainFormAfterShow After PLXNotifyMainFormAfterShow " ]; }
e2e_wait_until "the main window did not raise its events to plug-ins in order" shown
e2e_screenshot main_window "$main_window"
[ "$(tr '\n' ' ' <"$PELLAM_TEST_PLUGIN_LOG")" = "initialize bridge " ] ||
  fail "the plug-in's calls at start-up were: $(cat "$PELLAM_TEST_PLUGIN_LOG")"

# Tools > Preferences... (the menu's last entry), then the Plug-Ins page.
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
xdotool key Up Return
find_preferences() {
  prefs=$(xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null | tail -1 || true)
  [ -n "$prefs" ]
}
e2e_wait_until "Preferences... opened no window" find_preferences
xdotool windowfocus --sync "$prefs" type --delay 20 "Plug-"
e2e_screenshot plugin_page "$prefs"
xdotool windowfocus --sync "$prefs" key Escape
e2e_stop_program
grep -qx finalize "$PELLAM_TEST_PLUGIN_LOG" || fail "the plug-in was not finalised at the end"
echo "ok"
