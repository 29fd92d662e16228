#!/usr/bin/env bash
# Picking recipients with the address selector in a running message editor,
# on a virtual display. Two books are open: the personal one (Ann Jones, Bea
# Miller with a second address, the group Friends of both) and "Work
# contacts". Ctrl+N opens the editor of a new message and Ctrl+B ("Address
# Book...") the selector on its TO list:
# - "ann" typed into the grid finds Ann, Alt+1 adds her to TO;
# - Alt+C shows CC, "bea" in the quick search finds Bea, Alt+1 adds her;
# - Alt+B shows BCC; the book list's next entry is the group Friends, whose
#   members the grid then lists, and Alt+2 adds the group itself;
# - Enter is OK: the editor's To and CC rows hold Ann and Bea, which the
#   clipboard reads back.
# Pictures of the selector on each of its filled lists and with its book
# list open, and of the editor afterwards, are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xclip xwininfo
e2e_make_work
e2e_mail_work

# The first run sets up the store key; then the account and the books.
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --two-books) || fail "preparing the books failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
# The tip of the day goes first (a slow start shows it late).
e2e_close_tip 80
xdotool windowfocus --sync "$main_window"

# The newest window of the program besides the main window and those answered; its id goes to $found.
answered_windows=""
found=""
next_window() { found=$(e2e_next_dialog); [ -n "$found" ]; }
xdotool windowfocus --sync "$main_window" key ctrl+n
e2e_wait_until "Ctrl+N opened no editor" next_window
editor=$found
answered_windows="$editor"
sleep 0.5

# The To row of the header grid is the first below the toolbar: the picker opens on TO from it.
xdotool mousemove --window "$editor" 300 67 click 1
sleep 0.3
xdotool windowfocus --sync "$editor" key ctrl+b
e2e_wait_until "Ctrl+B opened no address selector" next_window
selector=$found
case "$(xdotool getwindowname "$selector")" in
  "Pick e-mail addresses"*) ;;
  *) fail "Ctrl+B opened \"$(xdotool getwindowname "$selector")\", not the address selector" ;;
esac
sleep 0.5
keys() { xdotool windowfocus --sync "$selector" key --delay 80 "$@"; sleep 0.3; }
# The grid has the focus: typed letters go on in the quick search, which
# finds after a pause.
xdotool windowfocus --sync "$selector" type --delay 50 "ann"
sleep 0.6
keys alt+1
e2e_screenshot address_selector_to "$selector"
keys alt+c alt+q ctrl+a
xdotool windowfocus --sync "$selector" type --delay 50 "bea"
sleep 0.6
keys alt+1
e2e_screenshot address_selector_cc "$selector"
keys alt+b

# The book list at the top of the book pane: opened, it shows both books and the group.
xdotool mousemove --window "$selector" 60 22 click 1
sleep 0.5
e2e_screenshot address_selector_books
keys Down Return
keys alt+2
e2e_screenshot address_selector_filled "$selector"
keys Return
gone() { ! xwininfo -id "$selector" 2>/dev/null | grep -q 'IsViewable'; }
e2e_wait_until "Enter did not close the address selector" gone

e2e_screenshot editor_after_pick "$editor"
# The rows' texts read back through the clipboard: To, then CC below it.
row_text() { # Y
  printf '' | xclip -selection clipboard
  xdotool mousemove --window "$editor" 300 "$1" click 1
  sleep 0.3
  xdotool windowfocus --sync "$editor" key ctrl+a ctrl+c
  field=""
  copied() { field=$(xclip -selection clipboard -o 2>/dev/null || true); [ -n "$field" ]; }
  e2e_wait_until "Ctrl+C in the row at $1 copied nothing" copied
}
row_text 67
case "$field" in
  "Ann Jones <ann@example.test>") ;;
  *) fail "To holds \"$field\", not Ann's address alone" ;;
esac
row_text 89
case "$field" in
  "Bea Miller <bea@example.test>") ;;
  *) fail "CC holds \"$field\", not Bea's address alone" ;;
esac
e2e_screenshot editor_with_recipients "$editor"
e2e_stop_program
echo "ok"
