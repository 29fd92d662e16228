#!/usr/bin/env bash
# The import wizard from the main menu on a virtual display: the helper
# writes a POP3 account "Work" with local folders, and the home folder holds
# a Thunderbird-like profile (testdata/import/thunderbird, written by Python's
# mailbox module). File > Import > "Import Wizard..." opens "Import
# Mailboxes"; Next searches the chosen program and lists the profile, Next
# imports every mailbox into new folders of their paths without a question,
# and Close ends the wizard. Every message of the mailboxes "Inbox" and
# "Lists" is then read back from the message base and must equal Python's
# reading of it, in order (lines ending in CR LF), with the read and replied
# flags of its X-Mozilla-Status header. Pictures of the main window, each wizard page and
# the folder with the imported messages are kept.
set -euo pipefail
program="$1"
prepare="${2:-}"
read_inbox="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
[ -n "$read_inbox" ] && [ -x "$read_inbox" ] || { echo "no reading helper given"; exit 1; }
source "$here/e2e_lib.sh"
fail() { echo "$1"; e2e_show_logs 2>/dev/null || true; exit 1; }

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
e2e_place "$read_inbox" "$work/read_inbox"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_private_home
cp -r "$here/../../testdata/import/thunderbird" "$HOME/.thunderbird"
log="$work/MAIL/ex_log.txt"
e2e_start_xvfb

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }
wizard() { xdotool search --onlyvisible --name '^Import Mailboxes$' 2>/dev/null | head -1; }
wizard_shown() { [ -n "$(wizard)" ]; }
wizard_gone() { [ -z "$(wizard)" ]; }

run_until_main_window
e2e_stop_program
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --tagged-inbox Work) || fail "preparing the account failed"
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"

run_until_main_window
e2e_close_tip
e2e_screenshot main_window "$main_window"
# File: New Message, Import (Message files, Unix mailbox, Import Wizard...).
e2e_open_menu "$main_window" alt+f || fail "the File menu did not open"
xdotool key Down Right
sleep 0.5
e2e_screenshot import_menu
xdotool key Down Down Return
e2e_wait_until "File > Import > Import Wizard... showed no wizard" wizard_shown
w=$(wizard)
e2e_screenshot wizard_mailer "$w"
xdotool windowfocus --sync "$w" key alt+n
sleep 1
e2e_screenshot wizard_mailboxes "$w"
xdotool windowfocus --sync "$w" key alt+n
sleep 3
e2e_screenshot wizard_finished "$w"
# The Next button is Close now, the default button.
xdotool windowfocus --sync "$w" key Return
e2e_wait_until "the wizard did not close" wizard_gone
e2e_stop_program

# Every message of the profile's Inbox and of its sub-folder "Lists", in order.
source_dir="$here/../../testdata/import/thunderbird/Profiles/abc.default/Mail/Local Folders"
for box in Inbox Inbox.sbd/Lists; do
  folder="abc.default\\Local Folders\\${box//.sbd\//\\}"
  rm -rf "$work/box"
  mkdir -p "$work/box"
  (cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox Work "$work/box" "$folder") >"$work/box.txt" 2>&1 ||
    fail "the folder $folder cannot be read: $(cat "$work/box.txt")"
  python3 - "$source_dir/$box.expected" "$work/box" <<'PY' || fail "the messages of $folder differ from their mailbox"
import os, sys
data = open(sys.argv[1], "rb").read()
want, i = [], 0
while i < len(data):
    nl = data.index(b"\n", i)
    n = int(data[i + 4:nl])
    body = data[nl + 1:nl + 1 + n].replace(b"\n", b"\r\n")
    if not body.endswith(b"\r\n"):
        body += b"\r\n"
    want.append(body)
    i = nl + 1 + n
emls = [f for f in os.listdir(sys.argv[2]) if f.endswith(".eml")]
got = [open(os.path.join(sys.argv[2], "%d.eml" % k), "rb").read() for k in range(1, len(emls) + 1)]
if got != want:
    print("stored %d messages, the mailbox has %d" % (len(got), len(want)))
    sys.exit(1)
# Read (2) and replied (4) come from each message's X-Mozilla-Status header;
# a message without one stays unread.
flags = [int(f) & 6 for f in open(os.path.join(sys.argv[2], "flags.txt")).read().split()]
mapped = {b"0000": 0, b"0001": 2, b"0003": 6}
if len(flags) != len(want):
    print("%d flags for %d messages" % (len(flags), len(want)))
    sys.exit(1)
for k, (m, f) in enumerate(zip(want, flags)):
    status = next((l.split(b":", 1)[1].strip() for l in m.split(b"\r\n\r\n")[0].split(b"\r\n")
                   if l.lower().startswith(b"x-mozilla-status:")), b"0000")
    if f != mapped[status]:
        print("message %d: flags %d for the status %s" % (k + 1, f, status.decode()))
        sys.exit(1)
PY
done

# The folder with the imported messages.
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\abc.default\\Local Folders\\Inbox\\Lists/' "$work/global.ini"
run_until_main_window
e2e_close_tip
e2e_screenshot imported_folder "$main_window"
e2e_stop_program
echo "ok"
