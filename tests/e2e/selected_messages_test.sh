#!/usr/bin/env bash
# The message list's commands over several selected messages on a virtual
# display: the account Work fetches three messages with attachments from a
# private Dovecot (POP3 with APOP) on 127.0.0.1; with all of them selected,
# the list's pop-up "Redirect" opens "Redirect 3 Messages To" (a picture
# redirect), "Forward" as text (Shift with the list's Forward button) asks
# "Forward of multiple messages" (a
# picture multi_forward), and the pop-up's "Extract Attachments Into..."
# opens "Extract Attachments" on its first page (extract_start); OK into a
# folder that holds a report.pdf shows the second page (extract_process)
# while the save dialog asks for that name; cancelled, then "&Skip", it is
# left as it was and the other attachments are saved, each as one file
# inside the folder.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
testdata="$here/../../testdata/extract"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb xwininfo python3

e2e_pop3_peer
for m in report two-files hostile-names; do
  bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester <"$testdata/$m.eml"
done
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true; }
shown() { [ -n "$(window_named "$1")" ]; }
gone() { [ -z "$(window_named "$1")" ]; }
a_dialog() { [ -n "$(e2e_next_dialog)" ]; }
# A picture NAME of the window of the title, which Escape then closes.
picture_and_close() { # TITLE NAME
  local w
  w=$(window_named "$1")
  e2e_screenshot "$2" "$w"
  xdotool windowfocus --sync "$w" key Escape
  e2e_wait_until "the window $1 did not close" gone "$1"
}

e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
e2e_show_at_start Inbox

e2e_start_and_fetch 3 "the messages were not fetched"
sleep 1
e2e_screenshot inbox "$main_window"

# The three messages selected: a click on the first row's subject (the
# list's rows are 16 pixels high from 153 pixels down, its subjects 600
# across) and a Shift+click on the third's.
select_three() {
  xdotool windowfocus --sync "$main_window"
  xdotool mousemove --window "$main_window" 650 153 click 1
  sleep 0.3
  xdotool keydown shift mousemove --window "$main_window" 650 185 click 1 keyup shift
  sleep 0.3
}

# ---- Redirect from the list's pop-up menu.
select_three
e2e_open_menu "$main_window" Menu || fail "the list's pop-up menu did not open"
xdotool key t
e2e_wait_until "Redirect opened no window" shown '^Redirect 3 Messages To$'
picture_and_close '^Redirect 3 Messages To$' redirect

# ---- Forward of several messages asks how.
select_three
# Shift+click on the list's "Forward" button (480, 77 in the window)
# forwards as text, the form that asks.
xdotool mousemove --window "$main_window" 480 77 keydown shift click 1 keyup shift
e2e_wait_until "Forward asked nothing" shown '^Forward of multiple messages$'
picture_and_close '^Forward of multiple messages$' multi_forward

# ---- Extract Attachments Into... from the list's pop-up menu.
select_three
e2e_open_menu "$main_window" Menu || fail "the list's pop-up menu did not open"
# "Extract Attachments Into..." is the 20th entry shown (Open, the four
# replies and Redirect, the two marks, the two junk marks, Flags, Priority,
# Move, Copy, Delete, Save As, Print, View source, Extract Attachments, then it).
xdotool key --delay 30 Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down
e2e_screenshot extract_menu
xdotool key Return
e2e_wait_until "Extract Attachments opened no window" shown '^Extract Attachments$'
extractor=$(window_named '^Extract Attachments$')
# A report.pdf in the folder already: with the rule "Prompt" its name is
# asked for while the second page shows; the save dialog is cancelled and
# the file skipped, the others saved.
dest="$work/saved/attachments"
mkdir -p "$dest"
echo "kept" >"$dest/report.pdf"
xdotool windowfocus --sync "$extractor" key ctrl+a
xdotool type --delay 10 "$dest"
e2e_screenshot extract_start "$extractor"
answered_windows="$main_window $extractor"
xdotool key alt+o
e2e_wait_until "no save dialog asked for report.pdf" a_dialog
save=$(e2e_next_dialog)
# The dialog moved off the window it would cover (the display has no window manager).
xdotool windowmove --sync "$save" 480 320 || true
e2e_screenshot extract_process "$extractor"
xdotool windowfocus --sync "$save" key Escape
answered_windows="$answered_windows $save"
e2e_wait_until "cancelling the save dialog asked nothing" a_dialog
question=$(e2e_next_dialog)
e2e_screenshot skip_question "$question"
xdotool windowfocus --sync "$question" key alt+s
e2e_wait_until "the extraction window did not close" gone '^Extract Attachments$'

# The three messages' seven named parts: report.pdf as it was, the six
# others each a file right inside the folder.
ls -la "$dest"
[ "$(find "$dest" -mindepth 1 | wc -l)" = 7 ] || fail "the folder holds $(find "$dest" -mindepth 1 | wc -l) entries, not 7"
[ "$(find "$dest" -mindepth 1 -maxdepth 1 -type f | wc -l)" = 7 ] || fail "not every entry is a file of the folder"
[ "$(cat "$dest/report.pdf")" = "kept" ] || fail "the skipped report.pdf was written"
[ "$(cat "$dest/a.txt")" = "first" ] || fail "a.txt does not hold its attachment"
[ ! -e "$work/saved/x" ] && [ ! -e "$work/x" ] || fail "a file was written outside the folder"
e2e_stop_program
echo "ok"
