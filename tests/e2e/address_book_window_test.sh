#!/usr/bin/env bash
# The address book window from the main window on a virtual display: after
# the first start's set-up, Ctrl+B in the main window shows the window
# "Address Book"; Escape (its Close command) hides it, Ctrl+B shows the same
# window again, and nothing told the log that it is not available. The first
# start made the address book profile and the personal book in the mail
# folder, and the next start opens that book rather than making another. A
# picture of each window is kept.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo
e2e_make_work
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb

viewable() { xwininfo -id "$1" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null; }
# Waits until the command succeeds, 10 s at most.
wait_for() {
  for _ in $(seq 1 200); do "$@" && return 0; sleep 0.05; done
  return 1
}
book_window() { xdotool search --onlyvisible --name '^Address Book$' 2>/dev/null | head -1; }
book_shown() { [ -n "$(book_window)" ]; }
book_hidden() { [ -z "$(book_window)" ]; }

e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"
e2e_screenshot main_window "$main_window"

xdotool windowfocus --sync "$main_window" key ctrl+b
wait_for book_shown || { echo "Ctrl+B showed no address book window"; cat "$work/out.txt"; exit 1; }
book=$(book_window)
e2e_screenshot address_book "$book"

xdotool windowfocus --sync "$book" key Escape
wait_for book_hidden || { echo "Escape did not hide the address book window"; cat "$work/out.txt"; exit 1; }
viewable "$main_window" || { echo "the main window went with it"; exit 1; }
xdotool windowfocus --sync "$main_window" key ctrl+b
wait_for book_shown || { echo "Ctrl+B did not show the address book window again"; cat "$work/out.txt"; exit 1; }
[ "$(book_window)" = "$book" ] || { echo "a second address book window was made"; exit 1; }

e2e_stop_program
if e2e_log_text "$work/MAIL/ex_log.txt" | grep -E 'Address Book: not available|AddrBook: not available' >/dev/null; then
  echo "the address book still says it is not available"; exit 1
fi
profile_files() { ls "$work/MAIL" | grep -iE '^(ADDRBOOK\.[EI]NI|Pellam\.[AE]BD)$' | sort | tr '\n' ' '; }
made=$(profile_files)
[ "$(wc -w <<<"$made")" -eq 2 ] || { echo "the first start made no profile and personal book: $(ls "$work/MAIL")"; exit 1; }
book_sum=$(sha256sum "$work/MAIL"/Pellam.?BD | cut -d' ' -f1)
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"
e2e_stop_program
[ "$(profile_files)" = "$made" ] || { echo "the next start changed the profile files: $(ls "$work/MAIL")"; exit 1; }
[ "$(sha256sum "$work/MAIL"/Pellam.?BD | cut -d' ' -f1)" = "$book_sum" ] ||
  { echo "the next start wrote the personal book anew"; exit 1; }
echo "ok"
