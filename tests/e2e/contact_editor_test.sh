#!/usr/bin/env bash
# The contact editor of a running program on a virtual display: Ctrl+B in
# the main window shows the address book with the personal book's contacts;
# Alt+Enter (Properties) opens the focused contact in the editor, "Edit
# Address Entry - John Smith". Its first name, display name and e-mail
# address are typed anew and Alt+O (OK) stores them: the book file then holds
# the changed contact and the other one as it was. Pictures of the main
# window, the address book and each page of the editor are kept.
# (Alt+Enter is the Properties command of the address book window, which a
# double click on the contact's row runs too.)
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_mail_work

# The first run sets up the store key; then the account and the book.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --book "John Smith <john@example.test>" "Bea Miller <bea@example.test>") ||
  fail "preparing the book failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip 80
e2e_screenshot main_window "$main_window"

e2e_show_address_book

# The grid's active contact is its first row, John Smith: a click on the
# grid's empty part gives it the keyboard, and Alt+Enter opens the contact.
editor=""
editor_shown() { editor=$(e2e_window_named '^Edit Address Entry - John Smith$'); [ -n "$editor" ]; }
xdotool mousemove --window "$book" 600 400 click 1
xdotool windowfocus --sync "$book" key alt+Return
e2e_wait_until "Alt+Enter opened no editor of John Smith" editor_shown
sleep 0.5
e2e_screenshot editor_general "$editor"

# Focus starts in the first name; Tab walks middle and last name, the
# display-name form, the display name, groups and their selector button, handle, sex, its comment and the addresses.
xdotool windowfocus --sync "$editor" key ctrl+a
e2e_type_into "$editor" "Jonathan"
xdotool windowfocus --sync "$editor" key Tab Tab Tab Tab ctrl+a
e2e_type_into "$editor" "Jonathan Smith"
xdotool windowfocus --sync "$editor" key Tab Tab Tab Tab Tab Tab ctrl+a
e2e_type_into "$editor" "jonathan@example.test"
e2e_screenshot editor_general_changed "$editor"
for page in personal business new_message reply forward other; do
  xdotool windowfocus --sync "$editor" key ctrl+Tab
  e2e_screenshot "editor_$page" "$editor"
done
gone() { [ -z "$(xdotool search --onlyvisible --name '^Edit Address Entry' 2>/dev/null | head -1)" ]; }
xdotool windowfocus --sync "$editor" key alt+o
e2e_wait_until "OK did not close the editor" gone
sleep 0.5
e2e_screenshot address_book_after "$book"
e2e_stop_program

contacts=$(./prepare_accounts --read-book | sort)
expected=$(printf '%s\n' "Bea Miller <bea@example.test>" "Jonathan Smith <jonathan@example.test>")
[ "$contacts" = "$expected" ] || fail "the book file holds, after OK:
$contacts"
echo "ok"
