#!/usr/bin/env bash
# The spam scorer that comes with the program, added on the Plug-Ins page on
# a virtual display: Tools > Preferences..., the Plug-Ins page, Add opens the
# file dialog, which takes the scorer from the plug-in folder beside the
# program's; the page lists it as loaded. A test plug-in that cannot say it
# is ready is refused with a box that names the reason, and stays out of the
# list. The page and the box are read over AT-SPI; their pictures are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
sample="$(cd "$(dirname "$program")/.." && pwd)/lib/pellam/plugins/plx_spamd_scorer.so"
broken="${PELLAM_TEST_PLUGIN_DIR:-}/plx_generic.so"
[ -f "$sample" ] || { echo "the spam scorer $sample is not built beside the program"; exit 1; }
[ -f "$broken" ] || { echo "skipped: the test plug-in $broken is not built"; exit 77; }
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools xdotool Xvfb xwininfo python3
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

e2e_local_work
e2e_first_run
(cd "$work" && ./prepare_accounts --two-pop3 Other Work 1 0) || fail "preparing the accounts failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"

# Tools > Preferences... (the menu's last entry), then the Plug-Ins page.
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
xdotool key Up Return
prefs=""
find_preferences() {
  prefs=$(xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null | tail -1 || true)
  [ -n "$prefs" ]
}
e2e_wait_until "Preferences... opened no window" find_preferences
xdotool windowfocus --sync "$prefs" type --delay 20 "Plug-"
sleep 0.5
answered_windows="$prefs"

# The texts the program shows over AT-SPI that contain WORD, one a line;
# fails when none comes up within SECONDS (30 unless given).
texts_with() { # WORD [SECONDS]
  /usr/bin/python3 - "$here" "$1" "${2:-30}" <<'PY'
import sys, time
sys.path.insert(0, sys.argv[1])
from atspi_tree import program_app, walk, text_of
word = sys.argv[2]
deadline = time.monotonic() + float(sys.argv[3])
while True:
    app = program_app()
    lines = []
    if app is not None:
        for acc in walk(app, 16):
            for t in (acc.name or "", text_of(acc)):
                if word in t and t not in lines:
                    lines.append(t)
    if lines or time.monotonic() > deadline:
        break
    time.sleep(0.3)
print("\n".join(lines))
sys.exit(0 if lines else 1)
PY
}

# The page's Add with the file of PATH chosen in the file dialog.
add_plugin() { # PATH
  xdotool windowfocus --sync "$prefs" key alt+a
  e2e_choose_file "Add" "$1"
}

add_plugin "$sample"
texts_with "plx_spamd_scorer.so" >"$work/listed.txt" || fail "the page does not list the spam scorer"
texts_with "spamd Spam Scorer" >>"$work/listed.txt" || fail "the page does not name the spam scorer"
cat "$work/listed.txt"
e2e_screenshot plugin_page_added "$prefs"

add_plugin "$broken"
box=""
box_up() { box=$(e2e_shown_next_dialog "$prefs") || return 1; }
e2e_wait_until "the broken plug-in was refused without a box" box_up
texts_with "PLX_GetStatus" >"$work/refused.txt" || fail "the box does not name why the plug-in was refused"
cat "$work/refused.txt"
e2e_screenshot plugin_refused "$box"
xdotool windowfocus --sync "$box" key Return
box_gone() { ! xwininfo -id "$box" 2>/dev/null | grep -q 'IsViewable'; }
e2e_wait_until "the box did not close" box_gone
# The page was read above: a listed plug-in's path would show at once.
if texts_with "plx_generic.so" 2 >/dev/null 2>&1; then fail "the refused plug-in is listed"; fi
xdotool windowfocus --sync "$prefs" key Escape
e2e_stop_program
echo "ok"
