#!/usr/bin/env bash
# Commands over a local Inbox, on a virtual display, read over the
# accessibility bus: the POP3 account Work holds 21 issues of one newsletter
# in its Inbox, each "Issue number N of the harbour news.", and the program
# starts on it.
# - The first message shown, Ctrl+F in the message view shows its find bar;
#   a word the message lacks turns the bar's box red, "harbour" is found
#   (the box turns back); Ctrl+F again hides the bar, and the view's
#   pop-up "Find..." shows it again.
# - Account > Inbox Analyzer... walks the only account and opens the
#   analyser's window (the sender's 21 messages are a group worth a row).
# - With Work's own row chosen in the tree, the finder's search for
#   "harbour" and its Virtual Folder make the filter folder at Work's top
#   level, not inside a folder.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"
e2e_private_atspi_bus "$@"

e2e_need_tools xdotool Xvfb python3
e2e_make_work
e2e_mail_work
e2e_first_run
(cd "$work" && ./prepare_accounts --newsletter-inbox Work 21) || fail "preparing the account failed"
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"

e2e_start_on_atspi

find_bar() { /usr/bin/python3 "$here/find_bar_atspi.py" "$@"; }
list_rows() { { /usr/bin/python3 "$here/list_rows_atspi.py" --print "$pid" 2>/dev/null || true; } | cut -d' ' -f1-2; }
tree() { e2e_tree_rows; }
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
listed() { [ "$(list_rows | wc -l)" = "$1" ]; }
E2E_WAIT_TRIES=300 e2e_wait_until "the Inbox at the start: 21 messages listed" listed 21

# ---- The find bar of the message view
read -r y x < <(list_rows | head -1)
xdotool mousemove "$x" "$y" click 1
at=$(find_bar viewer "of the harbour news.") || fail "the message view does not show the chosen issue: $at"
# The view takes the focus, Ctrl+F is its shortcut.
# shellcheck disable=SC2086
xdotool mousemove $at click 1
xdotool key ctrl+f
box=$(find_bar box) || {
  e2e_screenshot find_bar_missing "$main_window"
  fail "Ctrl+F in the message view shows no find bar"
}
# The red of the box, in a picture of the box alone: "COUNT" of pure red pixels.
box_red() {
  local out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-$(basename "$0" .sh)}"
  mkdir -p "$out"
  cp "$work/Xvfb_screen0" "$work/box.xwd"
  # shellcheck disable=SC2086
  python3 "$here/xwd_to_png.py" "$work/box.xwd" "$out/find_box.png" $box
  python3 "$here/png_colours.py" "$out/find_box.png" FF0000 | awk '{ print $2 }'
}
red() { [ "$(box_red)" -gt 0 ]; }
not_red() { [ "$(box_red)" = 0 ]; }
xdotool type --delay 30 "lighthouse"
E2E_WAIT_TRIES=200 e2e_wait_until "the box red for a word the message lacks" red
e2e_screenshot find_not_found "$main_window"
xdotool key ctrl+a
xdotool type --delay 30 "harbour"
E2E_WAIT_TRIES=200 e2e_wait_until "\"harbour\" found: the box no longer red" not_red
e2e_screenshot find_found "$main_window"
# Ctrl+F again hides the bar and gives the view back its focus.
xdotool key ctrl+f
find_bar gone >/dev/null || fail "Ctrl+F again leaves the find bar shown"
# The view's pop-up menu: "&Find..." by its letter.
# shellcheck disable=SC2086
xdotool mousemove $at click 3
sleep 0.5
xdotool key f
find_bar box >/dev/null || {
  e2e_screenshot find_popup_missing "$main_window"
  fail "the view's Find... shows no find bar"
}
xdotool key Escape

# ---- Account > Inbox Analyzer...
# From the menu's first entry Up wraps to the last; the analyser is the
# second from the end (Inbox Analyzer, Find Certificate by Address).
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open"
xdotool key Up Up
e2e_screenshot account_menu
xdotool key Return
analyzer_shown() { [ -n "$(window_named '^Inbox Analyzer$')" ]; }
E2E_WAIT_TRIES=600 e2e_wait_until "the Inbox Analyzer's window" analyzer_shown
analyzer=$(window_named '^Inbox Analyzer$')
e2e_screenshot inbox_analyzer "$analyzer"
xdotool windowclose "$analyzer" 2>/dev/null || xdotool windowfocus --sync "$analyzer" key Escape
analyzer_gone() { [ -z "$(window_named '^Inbox Analyzer$')" ]; }
E2E_WAIT_TRIES=200 e2e_wait_until "the Inbox Analyzer's window closed" analyzer_gone

# ---- The finder's Virtual Folder with Work's own row chosen
work_at() { e2e_account_at Work; }
work_chosen() {
  local at
  at=$(work_at)
  [ -n "$at" ] || return 1
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  tree | awk -F'\t' '$3 == "Work" && $4 ~ /^account/ { print $2; exit }' | grep -qx selected
}
xdotool windowactivate --sync "$main_window" 2>/dev/null || xdotool windowfocus --sync "$main_window"
E2E_WAIT_TRIES=150 e2e_wait_until "Work's own row chosen in the tree" work_chosen
# Tools > Find Messages... (the menu's first entry)
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
xdotool key Return
finder_window() { window_named '^Message Finder$'; }
finder_shown() { [ -n "$(finder_window)" ]; }
e2e_wait_until "Tools > Find Messages showed no finder window" finder_shown
finder=$(finder_window)
xdotool windowfocus --sync "$finder"
sleep 0.5
# The first row's text box has the focus; its field is Text.
xdotool type --delay 30 "harbour"
xdotool key Return
mapfile -t issues < <(printf 'Issue %d\n' $(seq 1 21))
/usr/bin/python3 "$here/finder_atspi.py" results "Search finished, found: 21 messages in 1 folders" "${issues[@]}" >/dev/null || {
  e2e_screenshot finder_wrong "$finder"
  fail "the finder does not list the 21 issues"
}
/usr/bin/python3 "$here/finder_atspi.py" press "Virtual Folder" >/dev/null ||
  fail "the finder's Virtual Folder command cannot be pressed"
# The new folder shows in the tree as Work's row's child.
new_folder() { tree | awk -F'\t' '$3 == "Work" && $4 ~ /^account/ { w = 1; next } $4 ~ /^account/ { w = 0 } w' |
  cut -f3 | grep -vxE 'Inbox|Outbox|Sent Mail|Trash' | head -1; }
made() { [ -n "$(new_folder)" ]; }
E2E_WAIT_TRIES=300 e2e_wait_until "a new folder in Work's part of the tree ($(tree | cut -f3 | tr '\n' '|'))" made

e2e_stop_program
filter_line=$(e2e_filter_folders)
[ -n "$filter_line" ] || fail "no filter folder stored: $(cat "$work/folders.txt")"
path=${filter_line%%|*}
# At the account's top level: its path is its name alone ("Inbox\NAME" inside the Inbox).
[ -n "$path" ] && [[ "$path" != *\\* ]] || fail "the filter folder is not at Work's top level: $filter_line"
echo "ok"
