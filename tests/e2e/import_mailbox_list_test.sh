#!/usr/bin/env bash
# File > Import > "Unix mailbox" on a virtual display: the helper writes a
# POP3 account "Work" whose Inbox, shown at the start, holds three messages;
# a mailbox of 40 messages is written by Python's mailbox module. The menu
# asks for the file, which the file dialog is given; the import says
# "40 message(s) converted", and once that box is answered the message list,
# read over AT-SPI as a screen reader does, lists the 43 messages with the
# first and last imported ones among them, without the folder being opened
# again. Afterwards the Inbox's base holds the 43 messages. Pictures of the
# main window before and after and of the box are kept.
set -euo pipefail
program="$1"
prepare="${2:-}"
read_inbox="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
[ -n "$read_inbox" ] && [ -x "$read_inbox" ] || { echo "no reading helper given"; exit 1; }
source "$here/e2e_lib.sh"
fail() { echo "$1"; e2e_show_logs 2>/dev/null || true; exit 1; }

# A session bus of the test's own, on which the accessibility bus starts.
e2e_private_atspi_bus "$@"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
e2e_place "$read_inbox" "$work/read_inbox"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_private_home
python3 - "$work/import.mbox" <<'PY'
import mailbox, sys
box = mailbox.mbox(sys.argv[1])
for i in range(1, 41):
    box.add(b"From: sender%d@example.org\nTo: me@example.org\nSubject: imported %d\n\nbody %d\n" % (i, i, i))
box.flush()
PY
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }

run_until_main_window
e2e_stop_program
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --tagged-inbox Work) || fail "preparing the account failed"
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"

run_until_main_window
e2e_close_tip
/usr/bin/python3 "$here/list_rows_atspi.py" 3 >"$work/rows.txt" 2>&1 ||
  fail "the Inbox did not list its three messages: $(cat "$work/rows.txt")"
e2e_screenshot main_window "$main_window"

# File: New Message, Import (Message files, Unix mailbox, Import Wizard...).
e2e_open_menu "$main_window" alt+f || fail "the File menu did not open"
xdotool key Down Right
sleep 0.5
xdotool key Down Return
e2e_choose_file "File > Import > Unix mailbox" "$work/import.mbox"
answered_windows=""
box=""
box_up() { box=$(e2e_shown_next_dialog) || return 1; }
E2E_WAIT_TRIES=600 e2e_wait_until "the import showed no box" box_up
sleep 0.5
e2e_screenshot converted "$box"
xdotool windowfocus --sync "$box" key Return
box_gone() { ! xwininfo -id "$box" 2>/dev/null | grep -q IsViewable; }
e2e_wait_until "the box did not close" box_gone

# The list shows the imported messages beside the three it had.
/usr/bin/python3 "$here/list_rows_atspi.py" 43 "imported 1" "imported 40" >"$work/rows.txt" 2>&1 ||
  fail "the list did not show what the import brought: $(cat "$work/rows.txt")"
e2e_screenshot imported "$main_window"
e2e_stop_program

rm -rf "$work/box"
mkdir -p "$work/box"
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox Work "$work/box") >"$work/box.txt" 2>&1 ||
  fail "the Inbox cannot be read: $(cat "$work/box.txt")"
[ "$(tail -1 "$work/box.txt")" = 43 ] || fail "the Inbox's base holds $(tail -1 "$work/box.txt") messages"
for page in main_window converted imported; do
  [ -s "${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-import_mailbox_list_test}/$page.png" ] || fail "no picture of $page"
done
echo "ok"
