#!/usr/bin/env bash
# Verify of the Message menu on a message without a signature, in the
# running program on a virtual display. The helper writes two POP3 accounts,
# the first with one plain message in its Inbox, which is shown as the last
# folder of the start. Once the viewer shows the message, Verify opens a box
# (the program's own, titled with its name) instead of saying nothing, and
# the exception log holds no "not available" for the command. A picture of
# the box is kept.
set -euo pipefail
program="$1"
prepare="${2:-}"
read_inbox="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools xdotool Xvfb

e2e_local_work
message() { # SUBJECT
  printf 'From: Dora <dora@example.org>\r\nTo: Rhea <rhea@example.org>\r\nSubject: %s\r\n' "$1"
  printf 'Date: Mon, 1 Mar 2021 12:00:00 +0000\r\nMessage-ID: <%s@example.org>\r\nMIME-Version: 1.0\r\n' "${1// /.}"
  printf 'Content-Type: text/plain; charset=us-ascii\r\n\r\nThe meeting is at nine.\r\n'
}
message "Not signed" >"$work/plain.eml"
message "Other" >"$work/other.eml"

e2e_first_run
(cd "$work" && ./prepare_accounts --html-inboxes Plain plain.eml Other other.eml) ||
  fail "preparing the accounts failed"
[ -f "$work/global.ini" ] || fail "no global.ini after the first run"
grep -q '^Last folder' "$work/global.ini" || printf 'Last folder=\n' >>"$work/global.ini"
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Plain\\Inbox/' "$work/global.ini"
grep -q '^Last folder=\\\\Plain\\Inbox' "$work/global.ini" || fail "the last folder could not be set"
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The windows titled with the program's name alone before the command.
titled_pellam() { xdotool search --onlyvisible --name '^Pellam$' 2>/dev/null || true; }
# The program's box: a visible window titled with the program's name alone
# that was not there before the command.
box_shown() {
  box=$(titled_pellam | grep -vxF -f "$work/before.txt" | head -1 || true)
  [ -n "$box" ]
}

cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip
body_shown() { /usr/bin/python3 "$here/walk_atspi.py" texts Pellam 2>/dev/null | grep -qF "The meeting is at nine."; }
E2E_WAIT_TRIES=600 e2e_wait_until "the viewer does not show the message" body_shown
{ titled_pellam; echo "$main_window"; } >"$work/before.txt"
e2e_open_menu "$main_window" alt+m || fail "the Message menu did not open"
# Verify is the ninth item; the arrows reach it from the first, which the
# menu opens on.
xdotool key Down Down Down Down Down Down Down Down Return
E2E_WAIT_TRIES=600 e2e_wait_until "Verify showed no box" box_shown
e2e_screenshot unsigned_box "$box"
xdotool windowfocus --sync "$box" key Return 2>/dev/null || xdotool key Return
box_closed() { ! box_shown; }
e2e_wait_until "the box did not close" box_closed
e2e_stop_program
if e2e_log_text "$work/MAIL/ex_log.txt" 2>/dev/null | grep -F 'Verify: not available' >/dev/null; then
  fail "Verify still says it is not available"
fi
echo "ok"
