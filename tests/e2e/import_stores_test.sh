#!/usr/bin/env bash
# The import wizard over the stores of other mail programs, on a virtual
# display: the helper writes a POP3 account "Work", and the stores of
# Internet Mail, Eudora, Pegasus Mail and Outlook Express are copied from
# testdata/import (written by make_stores.py from the stores' layouts).
# For each, File > Import > "Import Wizard..." opens "Import Mailboxes", the
# program's choice is taken, Next asks for the store's folder, which the
# folder dialog is given, Next imports every mailbox into new folders of their
# names and Close ends the wizard. Every message of those folders is then read
# back from the message base and must equal the fixture's ".expected" list,
# byte for byte and in order. After the Outlook Express import the main
# window offers its address book, and OK shows the address book window.
# Pictures of the main window, each wizard page, the offer, the address book
# window and a folder with imported messages are kept.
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
fixtures="$here/../../testdata/import"
# The Internet Mail store: its mailboxes become the folders "Kept 2026" and "Damaged".
mkdir -p "$work/stores/msim"
cp "$fixtures/msim/Inbox.mbx" "$work/stores/msim/Kept 2026.mbx"
cp "$fixtures/msim/Damaged.MBX" "$fixtures/msim/WrongMarker.mbx" "$work/stores/msim/"
# The Eudora folder: its mailbox "In" becomes the folder "In", "Work\Projécts" a sub-folder.
cp -r "$fixtures/eudora" "$work/stores/eudora"
# The Outlook Express store: its "Inbox" is the account's Inbox, "Lists" a new folder under it.
cp -r "$fixtures/oe5" "$work/stores/oe5"
# The Pegasus Mail directory: each user a folder, its hierarchy below it.
cp -r "$fixtures/pegasus" "$work/stores/pegasus"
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

# File > Import > "Import Wizard..." with the choice of CHOICE programs
# after the first (each Down takes the next); the wizard is $w.
open_wizard() { # CHOICE
  e2e_open_menu "$main_window" alt+f || fail "the File menu did not open"
  xdotool key Down Right
  sleep 0.5
  xdotool key Down Down Return
  e2e_wait_until "File > Import > Import Wizard... showed no wizard" wizard_shown
  w=$(wizard)
  for _ in $(seq "$1"); do xdotool windowfocus --sync "$w" key Down; done
}

# Imports the store in folder DIR through the wizard's choice CHOICE (the
# number of Down keys from the first program), NAME naming the pictures;
# with "offer" the program's address book is offered once the wizard
# closed, and OK shows the address book window.
import_store() { # NAME CHOICE DIR [offer]
  run_until_main_window
  e2e_close_tip
  open_wizard "$2"
  e2e_screenshot "$1_mailer" "$w"
  # The folder dialog is the next window other than the wizard.
  answered_windows="$w"
  xdotool windowfocus --sync "$w" key alt+n
  e2e_choose_file "the $1 choice" "$3"
  sleep 1
  e2e_screenshot "$1_mailboxes" "$w"
  xdotool windowfocus --sync "$w" key alt+n
  sleep 3
  e2e_screenshot "$1_finished" "$w"
  # The Next button is Close now, the default button.
  xdotool windowfocus --sync "$w" key Return
  e2e_wait_until "the wizard did not close" wizard_gone
  if [ -n "${4:-}" ]; then
    offer=""
    # The question is the next window besides the main window.
    offer_up() { offer=$(e2e_next_dialog); [ -n "$offer" ]; }
    e2e_wait_until "the import offered no address book" offer_up
    sleep 0.5
    e2e_screenshot "$1_offer" "$offer"
    xdotool windowfocus --sync "$offer" key Return
    book=""
    book_up() { book=$(e2e_window_named '^Address Book$'); [ -n "$book" ]; }
    e2e_wait_until "OK on the offer showed no address book window" book_up
    sleep 0.5
    e2e_screenshot "$1_address_book" "$book"
  fi
  e2e_stop_program
}

import_store internet_mail 20 "$work/stores/msim"
import_store eudora 1 "$work/stores/eudora"
import_store pegasus 2 "$work/stores/pegasus"
import_store outlook_express 6 "$work/stores/oe5" offer

run_until_main_window
e2e_close_tip
e2e_screenshot main_window "$main_window"

# Outlook cannot be read here: its choice says so and the wizard stays on
# the choice of programs.
open_wizard 7
xdotool windowfocus --sync "$w" key alt+n
answered_windows="$w"
box=""
box_up() { box=$(e2e_shown_next_dialog) || return 1; }
e2e_wait_until "the Outlook choice showed no message" box_up
e2e_screenshot outlook_message "$box"
xdotool windowfocus --sync "$box" key Return
box_gone() { ! xwininfo -id "$box" 2>/dev/null | grep -q IsViewable; }
e2e_wait_until "the Outlook message did not close" box_gone
wizard_shown || fail "the wizard closed after the Outlook message"
e2e_screenshot outlook_back "$w"
xdotool windowfocus --sync "$w" key Escape
e2e_wait_until "the wizard did not close" wizard_gone
e2e_stop_program

# Every message of each imported folder, in order and byte for byte.
check_folder() { # FOLDER EXPECTED
  rm -rf "$work/box"
  mkdir -p "$work/box"
  (cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox Work "$work/box" "$1") >"$work/box.txt" 2>&1 ||
    fail "the folder $1 cannot be read: $(cat "$work/box.txt")"
  python3 - "$2" "$work/box" <<'PY' || fail "the messages of $1 differ from their store"
import os, sys
data = open(sys.argv[1], "rb").read()
want, i = [], 0
while i < len(data):
    nl = data.index(b"\n", i)
    n = int(data[i + 4:nl])
    want.append(data[nl + 1:nl + 1 + n])
    i = nl + 1 + n
emls = [f for f in os.listdir(sys.argv[2]) if f.endswith(".eml")]
got = [open(os.path.join(sys.argv[2], "%d.eml" % k), "rb").read() for k in range(1, len(emls) + 1)]
if got != want:
    print("stored %d messages, the store has %d" % (len(got), len(want)))
    sys.exit(1)
PY
}
check_folder "Kept 2026" "$fixtures/msim/Inbox.expected"
check_folder "Damaged" "$fixtures/msim/Damaged.expected"
check_folder "In" "$fixtures/eudora/In.expected"
check_folder "Inbox\\Lists" "$fixtures/oe5/Lists.expected"
check_folder "User ADMIN\\Sub folder\\Child of later parent" "$fixtures/pegasus/ADMIN/FOL1.expected"

# The folder with the imported messages.
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Kept 2026/' "$work/global.ini"
run_until_main_window
e2e_close_tip
e2e_screenshot imported_folder "$main_window"
e2e_stop_program
echo "ok"
