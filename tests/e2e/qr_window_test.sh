#!/usr/bin/env bash
# The QR code window from the main window on a virtual display: Tools >
# "QR Form" shows the window "QR Code Generator" with no code; with a link on
# the clipboard, Tools > "QR Clipboard Text" shows the same window with the
# link's code, which a reader decodes from the screen. Pictures of the main
# window and of the QR code window with the code are kept.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo xclip zbarimg python3
e2e_make_work
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
log="$work/MAIL/ex_log.txt"
e2e_start_xvfb
fail() { echo "$*"; cat "$work/out.txt" 2>/dev/null || true; e2e_show_logs; exit 1; }

qr_window() { xdotool search --onlyvisible --name '^QR Code Generator$' 2>/dev/null | head -1; }
qr_shown() { [ -n "$(qr_window)" ]; }

e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"
e2e_close_tip
e2e_screenshot main_window "$main_window"

# Tools: Find Messages, Address Book, Feeds, QR Form, QR Clipboard Text; the
# menu opens on its first entry (both QR entries have the letter Q).
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
e2e_screenshot tools_menu
xdotool key Down Down Down Return
e2e_wait_until "Tools > QR Form showed no QR code window" qr_shown
first=$(qr_window)
e2e_screenshot qr_window_empty "$first"

link="https://www.example.test/qr?from=clipboard"
printf '%s' "$link" | xclip -selection clipboard
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open again"
xdotool key Down Down Down Down Return
shown_code() {
  e2e_screenshot qr_window "$(qr_window)" >/dev/null
  [ "$(zbarimg --quiet --raw "${PELLAM_E2E_OUT:-$work/output}/qr_window_test/qr_window.png" 2>/dev/null)" = "$link" ]
}
e2e_wait_until "the clipboard's link is not the code shown" shown_code
[ "$(qr_window)" = "$first" ] || fail "a second QR code window was made"
e2e_stop_program
if e2e_log_text "$log" | grep -E 'QR (Form|Clipboard Text): not available' >/dev/null; then
  fail "a QR command still says it is not available"
fi
echo "ok"
