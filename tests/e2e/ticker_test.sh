#!/usr/bin/env bash
# The message ticker, on a virtual display against a private Dovecot (POP3
# with APOP) on 127.0.0.1: View > Mail Ticker > "Always" shows the empty
# strip at once, "When New Mail Arrives"
# switches the ticker on for the Inbox, which is a ticker folder; the strip
# stays hidden while nothing is new. A message saved into the mailbox and
# fetched with F4 brings the strip up without taking the focus, its block
# (sender and subject in the normal priority's lime) scrolls from right to
# left, the strip's menu opens the age limits dialog, whose Cancel leaves the
# limits as they were, the strip's Hide is followed by the main menu, a drag to the top docks the strip at full width and the
# next one undocks it, and a double click on the block opens the message.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb python3

e2e_pop3_peer

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"

ticker_window() { xdotool search --onlyvisible --name '^Message Ticker$' 2>/dev/null | head -1 || true; }
ticker_shown() { [ -n "$(ticker_window)" ]; }

# Picks the item of View > Mail Ticker whose mnemonic is KEY.
ticker_mode() { # KEY
  e2e_open_menu "$main_window" alt+v || fail "the View menu did not open"
  xdotool key t
  sleep 1
  xdotool key "$1"
  sleep 0.5
}

# ---- View > Mail Ticker > Always: the strip shows at once, black with its summary
ticker_mode a
e2e_wait_until "Mail Ticker > Always showed no strip" ticker_shown
e2e_screenshot ticker_empty "$(ticker_window)"

# ---- View > Mail Ticker > When New Mail Arrives: nothing new, nothing shown
ticker_mode w
ticker_hidden() { ! ticker_shown; }
e2e_wait_until "the ticker stays without new mail" ticker_hidden

# ---- A new message of the Inbox brings the strip up and scrolls in it.
# The main window shows the Outbox meanwhile: a message shown in its viewer
# is read, and the ticker shows unread messages only.
xdotool mousemove 91 143 click 1
sleep 0.5
printf 'From: Ann Sender <ann@example.test>\nTo: tester@example.test\nSubject: Garden plans\nMessage-ID: <ticker.e2e@example.test>\n\nThe seeds arrived.\n' |
  bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
xdotool windowfocus --sync "$main_window"
focused_before=$(xdotool getwindowfocus 2>/dev/null || true)
xdotool key --window "$main_window" F4
e2e_wait_until "the message was not fetched" e2e_retrieved_at_least 1
e2e_wait_until "the ticker did not show the new message" ticker_shown
strip=$(ticker_window)
[ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$focused_before" ] || fail "the strip took the focus"

# The strip begins with its summary block; its first message block scrolls in
# from the right: lime text (the normal priority) appears and moves left.
lime_x() { python3 "$here/png_colours.py" "$1" 00ff00 | awk '{ print ($2 > 0 ? $3 : "-") }'; }
out="${PELLAM_E2E_OUT:-$work/output}/$(basename "$0" .sh)"
scrolled() {
  e2e_screenshot ticker_scrolling "$strip" >/dev/null
  [ "$(lime_x "$out/ticker_scrolling.png")" != "-" ]
}
E2E_WAIT_TRIES=400 e2e_wait_until "no message block scrolled into the strip" scrolled
first=$(lime_x "$out/ticker_scrolling.png")
sleep 1
e2e_screenshot ticker "$strip"
second=$(lime_x "$out/ticker.png")
[ "$second" != "-" ] && [ "$second" -lt "$first" ] || fail "the block did not move left ($first, then $second)"
echo "the block scrolled from x=$first to x=$second"

# ---- The strip's menu: Age Limits... opens the dialog; Cancel changes nothing
geometry=$(xwininfo -id "$strip" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
read -r sx sy sw sh <<<"$geometry"
xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2)) click 3
sleep 0.5
# "&Always on top" and "&Age Limits..." share their mnemonic: the second press reaches the dialog's item.
xdotool key a a Return
age_dialog() { xdotool search --onlyvisible --name '^Message Age Limits$' 2>/dev/null | head -1 || true; }
age_dialog_shown() { [ -n "$(age_dialog)" ]; }
age_dialog_gone() { [ -z "$(age_dialog)" ]; }
e2e_wait_until "the age limits dialog did not open" age_dialog_shown
dialog=$(age_dialog)
e2e_screenshot age_limits "$dialog"
xdotool windowfocus --sync "$dialog" key space Escape
e2e_wait_until "the age limits dialog did not close" age_dialog_gone

# ---- The strip's own "Hide" sets the show mode the main menu shows: picking
# "When New Mail Arrives" there again brings the strip back.
xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2)) click 3
sleep 0.5
# "&High priority" comes before "&Hide".
xdotool key h h Return
e2e_wait_until "the strip's Hide left it shown" ticker_hidden
ticker_mode w
e2e_wait_until "the main menu's choice did not follow the strip's Hide" ticker_shown

# ---- A drag to the top of the screen docks the strip at full width (the
# screen has no window manager: its work area is the whole screen); the next
# drag undocks it to its normal width.
strip_geometry() { xwininfo -id "$strip" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'; }
drag() { # FROM_X FROM_Y TO_X TO_Y
  xdotool mousemove "$1" "$2" mousedown 1
  xdotool mousemove "$1" $(($2 + ($4 - $2) / 2)) sleep 0.2 mousemove "$3" "$4" sleep 0.2 mouseup 1
  sleep 0.5
}
drag $((sx + 100)) $((sy + sh / 2)) $((sx + 100)) 2
read -r dx dy dw dh <<<"$(strip_geometry)"
[ "$dx $dy $dw" = "0 0 1024" ] || fail "the strip did not dock at the top: $dx $dy $dw $dh"
e2e_screenshot ticker_docked "$strip"
drag 300 $((dh / 2)) 300 400
read -r sx sy sw sh <<<"$(strip_geometry)"
[ "$sw" = 480 ] && [ "$sy" -gt 0 ] || fail "the strip did not undock: $sx $sy $sw $sh"

# ---- A double click on the message block opens the message
before=$(e2e_program_windows | wc -l)
e2e_screenshot ticker_before_click "$strip" >/dev/null
x=$(lime_x "$out/ticker_before_click.png")
[ "$x" != "-" ] || fail "the message block left the strip"
opened() { [ "$(e2e_program_windows | wc -l)" -gt "$before" ]; }
xdotool mousemove $((sx + x - 10)) $((sy + sh / 2)) click --repeat 2 --delay 80 1
e2e_wait_until "the double click opened no window" opened
viewer=$(e2e_program_windows | tail -1)
sleep 1
e2e_screenshot ticker_opened "$viewer"
xdotool getwindowname "$viewer" | grep -q "Garden plans" || fail "the opened window is $(xdotool getwindowname "$viewer")"

e2e_stop_program
echo "the ticker showed and scrolled the new message (lime at x=$x)"
