#!/usr/bin/env bash
# The address book window's commands in a running program on a virtual
# display: Ctrl+B shows the window over the personal book with John Smith;
# Ctrl+G makes the group "Friends" through the group dialog; Ctrl+N on the
# group opens the contact editor with the group's handle, and OK stores Ann
# Lee in the book and the group; John is dragged onto the group (he joins
# it) and from the group onto Deleted items (he leaves the book); Del in
# Deleted items asks before he goes for good; Ctrl+Enter on Ann opens a
# message editor to her. The book file then holds Ann alone. Pictures of
# every window are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_mail_work

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --book "John Smith <john@example.test>") || fail "preparing the book failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip 80
e2e_screenshot main_window "$main_window"

e2e_show_address_book

# The tree's rows are 16 pixels apart from y 89 in the window, the grid's
# first row is at y 89 right of the tree.
tree_row() { echo $((89 + 16 * $1)); }
# Below the book and its group: the two certificate books, Search results, Deleted items.
deleted_row=5
click_tree_row() { xdotool mousemove --window "$book" 40 "$(tree_row "$1")" click 1; sleep 0.3; }
click_grid_row() { xdotool mousemove --window "$book" 200 $((89 + 18 * $1)) click 1; sleep 0.3; }
drag_to_tree_row() { # GRID_ROW TREE_ROW
  xdotool mousemove --window "$book" 200 $((89 + 18 * $1)) mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove --window "$book" $((200 - 25 * step)) $((89 + 18 * $1 + 2 * step)); sleep 0.1
  done
  xdotool mousemove --window "$book" 40 "$(tree_row "$2")"; sleep 0.3
  xdotool mousemove --window "$book" 42 "$(tree_row "$2")"; sleep 0.3
  xdotool mouseup 1; sleep 0.5
}

# New Group on the book's node.
dialog=""
dialog_shown() { dialog=$(e2e_window_named '^Edit Group Properties$'); [ -n "$dialog" ]; }
click_tree_row 0
xdotool windowfocus --sync "$book" key ctrl+g
e2e_wait_until "Ctrl+G opened no group dialog" dialog_shown
e2e_type_into "$dialog" "Friends"
xdotool windowfocus --sync "$dialog" key Tab
e2e_type_into "$dialog" "friends"
e2e_screenshot group_dialog "$dialog"
dialog_gone() { [ -z "$(e2e_window_named '^Edit Group Properties$')" ]; }
xdotool windowfocus --sync "$dialog" key Return
e2e_wait_until "OK did not close the group dialog" dialog_gone
sleep 0.5
e2e_screenshot address_book_group "$book"

# New Contact on the group: the editor holds the group's handle.
editor=""
editor_shown() { editor=$(e2e_window_named '^Edit Address Entry'); [ -n "$editor" ]; }
xdotool windowfocus --sync "$book" key ctrl+n
e2e_wait_until "Ctrl+N opened no contact editor" editor_shown
sleep 0.5
xdotool windowfocus --sync "$editor" key ctrl+a
e2e_type_into "$editor" "Ann"
xdotool windowfocus --sync "$editor" key Tab Tab ctrl+a
e2e_type_into "$editor" "Lee"
xdotool windowfocus --sync "$editor" key Tab Tab ctrl+a
e2e_type_into "$editor" "Ann Lee"
# Past the groups, their selector button, the handle, the sex and its comment to the addresses.
xdotool windowfocus --sync "$editor" key Tab Tab Tab Tab Tab Tab ctrl+a
e2e_type_into "$editor" "ann@example.test"
e2e_screenshot contact_editor "$editor"
editor_gone() { [ -z "$(e2e_window_named '^Edit Address Entry')" ]; }
xdotool windowfocus --sync "$editor" key alt+o
e2e_wait_until "OK did not close the contact editor" editor_gone
sleep 0.5
e2e_screenshot address_book_contact "$book"

# John, shown on the book's node, dragged onto the group joins it.
click_tree_row 0
e2e_screenshot address_book_both "$book"
john_row=0
drag_to_tree_row "$john_row" 1
click_tree_row 1
e2e_screenshot group_after_drag "$book"

# John dragged from the group onto Deleted items leaves the book.
drag_to_tree_row 0 "$deleted_row"
e2e_screenshot group_after_move "$book"
click_tree_row 0
e2e_screenshot book_after_move "$book"
click_tree_row "$deleted_row"
e2e_screenshot deleted_items "$book"

# Del on John in Deleted items asks first; OK deletes him for good.
question=""
question_shown() {
  question=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
    [ "$w" = "$book" ] || [ "$w" = "$main_window" ] || echo "$w"; done | head -1)
  [ -n "$question" ]
}
click_grid_row 0
xdotool windowfocus --sync "$book" key Delete
e2e_wait_until "Del in Deleted items asked nothing" question_shown
e2e_screenshot delete_question "$question"
xdotool windowfocus --sync "$question" key Return
question_gone() { ! question_shown; }
e2e_wait_until "the question did not close" question_gone
sleep 0.5
e2e_screenshot deleted_items_after "$book"

# Ctrl+Enter on Ann in the group opens a message editor to her.
message=""
message_shown() { message=$(e2e_window_named 'Ann Lee'); [ -n "$message" ] && [ "$message" != "$book" ]; }
click_tree_row 1
click_grid_row 0
xdotool windowfocus --sync "$book" key ctrl+Return
e2e_wait_until "Ctrl+Enter opened no message editor to Ann Lee" message_shown
sleep 0.5
e2e_screenshot message_editor "$message"
e2e_stop_program

contacts=$(./prepare_accounts --read-book | sort)
[ "$contacts" = "Ann Lee <ann@example.test>" ] || fail "the book file holds, at the end:
$contacts"
echo "ok"
