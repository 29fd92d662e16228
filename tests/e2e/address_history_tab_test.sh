#!/usr/bin/env bash
# The folder pane's Addresses tab in a running program on a virtual display:
# the personal address book holds Ann Lee (female) and Bob Hill (with a
# photo), the address history ann@example.test (named as her address),
# bob@example.test and dan@example.test (no contact). The tab is opened from
# the folder pane's tab strip; its look-up of the correspondents names Ann
# and Bob after their contacts (read back from the history afterwards), and
# a double click on Ann's row opens a message editor to her; the tab's popup
# opens the message finder on her messages and the adder, which adds Eve.
# The tab's first fill brings up the set-up wizard, which Cancel closes.
# Pictures of the main window, the tab, the wizard, the tab's popup, the
# editor, the finder and the adder are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_local_work
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --history) || fail "preparing the book and the history failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip 80
e2e_screenshot main_window "$main_window"

# View > Show Folder Tabs: the strip under the folder pane offers All, Unread
# and Addresses; Addresses is the third tab (at 140 x 373 in the window).
e2e_open_menu "$main_window" alt+v || fail "the View menu did not open"
xdotool key f
sleep 0.5
xdotool mousemove --window "$main_window" 140 373 click 1
# The look-up names Ann and Bob after their contacts; the picture shows
# Ann's gender glyph, Bob's photo and Dan's glyph of a correspondent without contact.
sleep 1.5
e2e_screenshot addresses_tab "$main_window"
# The tab's first fill offers the address history's set-up, which is pending:
# its wizard comes up on its own and Cancel closes it.
wizard=""
wizard_shown() { wizard=$(e2e_window_named '^Address History Setup$'); [ -n "$wizard" ]; }
e2e_wait_until "the Addresses tab's first fill offered no set-up wizard" wizard_shown
e2e_screenshot setup_wizard "$wizard"
xdotool windowfocus --sync "$wizard" key Escape
wizard_gone() { [ -z "$(e2e_window_named '^Address History Setup$')" ]; }
e2e_wait_until "Cancel did not close the set-up wizard" wizard_gone

# A double click on Ann's row, the first, opens a message to her.
xdotool mousemove --window "$main_window" 60 92 click --repeat 2 --delay 80 1
editor=""
editor_shown() { editor=$(e2e_window_named 'Ann Lee <ann@example.test>'); [ -n "$editor" ] && [ "$editor" != "$main_window" ]; }
e2e_wait_until "the double click on Ann's row opened no message editor to her" editor_shown
sleep 0.5
e2e_screenshot message_editor "$editor"
xdotool windowclose "$editor" 2>/dev/null || true
sleep 0.5

# The tab's popup: its Search Messages (the fourth command it offers on a
# row) opens the message finder on Ann's messages.
xdotool mousemove --window "$main_window" 60 92 click 3
sleep 0.8
e2e_screenshot addresses_popup
xdotool key Down Down Down Down Return
finder=""
finder_shown() { finder=$(e2e_window_named '^Message Finder'); [ -n "$finder" ]; }
e2e_wait_until "Search Messages opened no message finder" finder_shown
sleep 0.5
e2e_screenshot message_finder "$finder"
xdotool windowclose "$finder" 2>/dev/null || true
finder_gone() { [ -z "$(e2e_window_named '^Message Finder')" ]; }
e2e_wait_until "the message finder did not close" finder_gone

# Its Add Address (the fifth) opens the adder, which takes eve@example.test
# into the history.
xdotool mousemove --window "$main_window" 60 92 click 3
sleep 0.8
xdotool key Down Down Down Down Down Return
adder=""
adder_shown() { adder=$(e2e_window_named '^Add addresses to Address History$'); [ -n "$adder" ]; }
e2e_wait_until "Add Address opened no adder" adder_shown
e2e_type_into "$adder" "Eve <eve@example.test>"
e2e_screenshot adder "$adder"
xdotool windowfocus --sync "$adder" key Return
adder_gone() { [ -z "$(e2e_window_named '^Add addresses to Address History$')" ]; }
e2e_wait_until "OK did not close the adder" adder_gone
sleep 1.5
e2e_screenshot addresses_tab_with_eve "$main_window"
e2e_stop_program

(cd "$work" && ./prepare_accounts --read-history) >"$work/history.txt" || fail "the history cannot be read"
expected=$(printf 'ann@example.test\tAnn Lee\nbob@example.test\tBob Hill\ndan@example.test\t\neve@example.test\tEve\n')
[ "$(cat "$work/history.txt")" = "$expected" ] || { cat "$work/history.txt"; fail "the look-up did not name the correspondents after their contacts"; }
echo "ok"
