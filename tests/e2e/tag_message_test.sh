#!/usr/bin/env bash
# Tagging a message by hand: on a virtual display the program's first run sets
# up the key token, then the helper writes a POP3 account "Work" whose Inbox
# holds three messages, the second tagged "Urgent; Later" (its row in the
# colour group's yellow) and the Tags column in every view mode. The second
# run shows that Inbox; a click chooses the yellow row, "Message > Tag
# Message..." opens the tag dialog, "Work" typed and Enter adds it, Enter
# again is OK, and the list shows a third tag label. A third run shows the
# label still. Between the runs the preferences' colour-group page opens the
# colour group editor. Pictures: the main window before and after, the tag
# dialog and the colour group editor.
set -euo pipefail
program="$1"
prepare="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"
fail() { echo "$1"; e2e_show_logs; exit 1; }

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
# The preferences' colour boxes have Qt write its own settings file: into the test's home.
e2e_private_home
export XDG_CONFIG_HOME="$HOME/.config"
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
mkdir -p "$work/MAIL"
log="$work/MAIL/ex_log.txt"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb
out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-tag_message_test}"

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }
e2e_close_tip_windows() {
  local tip
  for tip in $(xdotool search --onlyvisible --name "^The Tip Of The Day" 2>/dev/null || true); do
    xdotool windowfocus --sync "$tip" key Escape 2>/dev/null || true
  done
}

# Prints "X Y COUNT" of a picture: the middle of the pixels of colour RRGGBB
# and how many there are ("- - 0" without any).
colour_in() { # PNG RRGGBB
  python3 "$here/png_colours.py" "$1" "$2" | awk '{print $3, $4, $2}'
}
# The pixels of the tag labels' first style in a picture of the main window.
first_style_pixels() { colour_in "$out/$1.png" A6CAF0 | awk '{print $3}'; }

run_until_main_window
e2e_stop_program
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --tagged-inbox Work) || fail "preparing the account failed"
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"
grep -q '^Last folder=\\\\Work\\Inbox' "$work/global.ini" || fail "the last folder could not be set"

run_until_main_window
e2e_close_tip_windows
e2e_screenshot main_window_before "$main_window"
before=$(first_style_pixels main_window_before)
read -r row_x row_y yellow < <(colour_in "$out/main_window_before.png" FFFF00)
[ "$yellow" -ge 2000 ] || fail "the tagged message's row is not shown"
[ "$before" -ge 100 ] || fail "no tag label in the first style before tagging"

# The yellow row chosen (the picture's coordinates are the window's).
read -r win_x win_y < <(xwininfo -id "$main_window" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}')
xdotool mousemove $((win_x + row_x)) $((win_y + row_y)) click 1
sleep 0.5
e2e_open_menu "$main_window" alt+m || fail "the Message menu did not open"
xdotool key t
found_dialog() { w=$(xdotool search --onlyvisible --name "^Tag Message" 2>/dev/null | head -1 || true); [ -n "$w" ]; }
e2e_wait_until "Tag Message... showed no tag dialog" found_dialog
e2e_type_into "$w" "Work"
xdotool key Return
sleep 0.3
e2e_screenshot tag_dialog "$w"
xdotool windowfocus --sync "$w" key Return
dialog_gone() { ! xdotool search --onlyvisible --name "^Tag Message" >/dev/null 2>&1; }
e2e_wait_until "Enter in the empty field did not close the tag dialog" dialog_gone

more_labels() {
  e2e_screenshot main_window_after "$main_window" >/dev/null
  [ "$(first_style_pixels main_window_after)" -ge $((before + 100)) ]
}
e2e_wait_until "the list shows no new tag label" more_labels
echo "first-style tag pixels: $before before, $(first_style_pixels main_window_after) after"

# The colour group editor from the preferences' colour-group page: New...
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
xdotool key p
found_prefs() { w=$(xdotool search --onlyvisible --name "^Preferences" 2>/dev/null | head -1 || true); [ -n "$w" ]; }
e2e_wait_until "Tools > Preferences... showed no preferences" found_prefs
prefs="$w"
sleep 0.5
xdotool windowfocus --sync "$prefs" type --delay 30 "Colour Groups"
sleep 0.3
xdotool key alt+n
found_group_editor() { w=$(xdotool search --onlyvisible --name "^Colour Group$" 2>/dev/null | head -1 || true); [ -n "$w" ]; }
e2e_wait_until "New... of the colour-group page showed no colour group editor" found_group_editor
e2e_screenshot colour_group_editor "$w"
xdotool windowfocus --sync "$w" key Escape
xdotool windowfocus --sync "$prefs" key Escape
e2e_stop_program

# The tag was stored: a new start shows the same labels.
run_until_main_window
e2e_close_tip_windows
stored_labels() {
  e2e_screenshot main_window_restarted "$main_window" >/dev/null
  [ "$(first_style_pixels main_window_restarted)" -ge $((before + 100)) ]
}
e2e_wait_until "after a restart the list shows no new tag label" stored_labels
e2e_stop_program
echo "ok"
