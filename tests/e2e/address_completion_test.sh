#!/usr/bin/env bash
# Completion from the address books in a running message editor, on a
# virtual display. The personal book holds three contacts, two of whose names
# or addresses start with "jo". Ctrl+N opens the editor of a new message;
# typing "jo" into To shows the suggestion list, and Down with Enter puts the
# first suggestion's full form into the field, which the clipboard then reads
# back. A picture of the editor with its list is kept. The program ends with
# the editor still open: the editor goes before the menus' property
# collections do, and the log reports nothing left behind.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xclip
e2e_make_work
e2e_mail_work

# The first run sets up the store key; then the account and the book.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --book "John Smith <john@example.test>" \
  "Ann Jones <ann@example.test>" "Bea Miller <bea@example.test>") || fail "preparing the book failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
# The tip of the day goes first (a slow start shows it late).
e2e_close_tip 80
xdotool windowfocus --sync "$main_window"

windows() { xdotool search --onlyvisible --class pellam 2>/dev/null | sort; }
# A window of the program that was not among $known; its id goes to $found.
known=""
found=""
new_window() {
  found=$(comm -13 <(printf '%s\n' "$known") <(windows) | tail -1)
  [ -n "$found" ]
}
known=$(windows)
xdotool windowfocus --sync "$main_window" key ctrl+n
e2e_wait_until "Ctrl+N opened no editor" new_window
editor=$found
sleep 0.5

# The To row of the header grid is the first below the toolbar.
known=$(windows)
xdotool mousemove --window "$editor" 300 67 click 1
sleep 0.3
xdotool windowfocus --sync "$editor" type --delay 50 "jo"
e2e_wait_until "typing \"jo\" into To showed no suggestion list" new_window
list=$found
sleep 0.3
e2e_screenshot editor_with_suggestions "$editor"
e2e_screenshot suggestion_list "$list"

xdotool windowfocus --sync "$editor" key Down Return
sleep 0.3
printf '' | xclip -selection clipboard
xdotool windowfocus --sync "$editor" key ctrl+a ctrl+c
field=""
copied() { field=$(xclip -selection clipboard -o 2>/dev/null || true); [ -n "$field" ]; }
e2e_wait_until "Ctrl+C in To copied nothing" copied
case "$field" in
  *"John Smith <john@example.test>"*) ;;
  *) fail "Enter left \"$field\" in To, not John Smith's address" ;;
esac
case "$field" in
  *bea@example.test*) fail "To holds a contact that does not match: \"$field\"" ;;
esac
e2e_screenshot editor_completed "$editor"
e2e_stop_program
! e2e_log_text "$log" | grep 'Resource leak' || fail "objects were left at the end with the editor open"
echo "ok"
