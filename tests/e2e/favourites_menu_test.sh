#!/usr/bin/env bash
# The Favourites submenu of the main window's Tools menu in a running program
# on a virtual display: the personal address book holds the favourite Ann
# Lee; Tools > Favourites lists her, and choosing her opens a message editor
# to her. Pictures of the main window, the open
# submenu and the editor are kept.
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
(cd "$work" && ./prepare_accounts --favourites "Ann Lee <ann@example.test>") || fail "preparing the book failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip 80
e2e_screenshot main_window "$main_window"

# Tools: the message search, Address Book, then Favourites, whose submenu
# lists the one favourite.
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
xdotool key Down Down Right
sleep 0.5
e2e_screenshot favourites_menu
xdotool key Return

window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
message=""
message_shown() { message=$(window_named 'Ann Lee'); [ -n "$message" ] && [ "$message" != "$main_window" ]; }
e2e_wait_until "choosing the favourite opened no message editor to Ann Lee" message_shown
sleep 0.5
e2e_screenshot message_editor "$message"
e2e_stop_program
echo "ok"
