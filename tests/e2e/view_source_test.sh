#!/usr/bin/env bash
# The source of a message, read from outside the program: on a virtual display
# the first run sets up the key token, then the helper writes the accounts
# Other and Work, Work's Inbox holding one message, and the second run shows
# that Inbox. Once the message list has the message as its current one (read
# over AT-SPI), "Message > View Source" opens the source window; Ctrl+A and
# Ctrl+C there put the whole source on the X clipboard, which xclip, another
# X client, reads while the program runs: it holds the message's Subject line
# and its last line of text. Pictures: the main window, the Message menu and
# the source window with its text selected.
set -euo pipefail
program="$1"
prepare="${2:-}"
read_inbox="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools Xvfb xdotool xwininfo xprop xclip python3
e2e_local_work
fail() {
  echo "$1"
  if [ -f "$work/Xvfb_screen0" ]; then e2e_screenshot failure >/dev/null 2>&1 || true; fi
  e2e_show_logs
  exit 1
}

# The first run sets up the key token; the Inbox of Work holds "Report number 1".
e2e_first_run
(cd "$work" && ./prepare_accounts --two-pop3 Other Work 1 0) || fail "preparing the accounts failed"
e2e_show_at_start Inbox

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
e2e_show_main_window

# The list reads its folder after the window shows: View Source acts on the
# list's current message, so the message must be that first.
message_current() {
  /usr/bin/python3 "$here/walk_atspi.py" rows 2>/dev/null | grep -E '(selected|focused).*Report number 1' >/dev/null
}
e2e_wait_until "the Inbox's message did not become the list's current one" message_current

# Before the copy the clipboard is xclip's, with text that is not the
# message's: the program has to take it over.
printf 'nothing copied yet' | xclip -selection clipboard >/dev/null 2>&1
clipboard_text() { xclip -selection clipboard -o 2>/dev/null || true; }

# View Source is the Message menu's last entry: Up from the first wraps to it.
source_window() { xdotool search --onlyvisible --name '^Message Source' 2>/dev/null | head -1 || true; }
viewer=""
source_shown() { viewer=$(source_window); [ -n "$viewer" ]; }
e2e_open_menu "$main_window" alt+m || fail "the Message menu did not open"
e2e_screenshot message_menu
xdotool key Up Return
e2e_wait_until "Message > View Source showed no source window" source_shown

# Ctrl+A selects the whole source and Ctrl+C copies it, typed once the
# window has the input focus.
xdotool windowfocus --sync "$viewer" key ctrl+a ctrl+c
copied=""
source_copied() {
  copied=$(clipboard_text)
  [ -n "$copied" ] && [ "$copied" != "nothing copied yet" ]
}
e2e_wait_until "Ctrl+A and Ctrl+C in the source window put nothing on the X clipboard" source_copied
e2e_screenshot source_window "$viewer"
printf '%s\n' "$copied" | tr -d '\r' >"$work/copied.txt"
grep -qx 'Subject: Report number 1' "$work/copied.txt" ||
  { cat "$work/copied.txt"; fail "the copied source holds no Subject line of the message"; }
grep -qx 'this is report number 1 from Alan Turing.' "$work/copied.txt" ||
  { cat "$work/copied.txt"; fail "the copied source does not reach the message's last line"; }

xdotool windowfocus --sync "$viewer" key Escape
source_gone() { [ -z "$(source_window)" ]; }
e2e_wait_until "Escape did not close the source window" source_gone
e2e_stop_program
echo "ok"
