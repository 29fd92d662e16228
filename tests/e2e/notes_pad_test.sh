#!/usr/bin/env bash
# The notes pad from the main window on a virtual display: Tools > Notes opens
# "SmartPellam :-)" on the main pad, and Escape closing it at once writes no
# pad; what is typed is kept in the main pad after the time tag line that
# opening put at the end of its text, and a later open and close at once
# leaves the pad's files as they were. Ctrl+N with a new file adds its tab
# and its entry in the settings (Ctrl+Shift+T puts a time tag below what is
# typed into it), and with the same path in other letter
# case only selects that tab. Ctrl+Shift+Tab on the main pad goes to the
# last tab and Ctrl+Tab there back to the main pad; Save As of the main pad
# makes the text the second tab beside a new, empty main pad, and Pad >
# Print Preview shows the pad's text in the print preview. Pictures of the
# main window, the notes pad, the notes pad with two pads and the preview
# are kept. A misspelt word typed into the pad takes the first suggestion of
# the pop-up menu, which the pad keeps (pictures of the pad with the
# menu and after the change).
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb xwininfo python3

e2e_local_work
e2e_first_run
e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
e2e_screenshot main_window "$main_window"

pad_window() { xdotool search --onlyvisible --name '^SmartPellam :-)$' 2>/dev/null | head -1 || true; }
pad_shown() { [ -n "$(pad_window)" ]; }
pad_gone() { [ -z "$(pad_window)" ]; }
# The notes pad's settings and main pad as the window reads them.
pads() { ./prepare_accounts --notes-pads >"$work/pads.txt" 2>&1 || { cat "$work/pads.txt"; fail "the notes pad cannot be read"; }; }
pad_files() { sha256sum MAIL/SmartPellam.* 2>/dev/null || true; }
open_notes() {
  e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
  # Find Messages, Address Book, Feeds, QR Form, QR Clipboard Text, Notes.
  xdotool key Down Down Down Down Down Return
  e2e_wait_until "Tools > Notes showed no notes pad" pad_shown
  pad=$(pad_window)
  answered_windows="$pad"
  sleep 0.3
}
close_notes() {
  xdotool windowfocus --sync "$pad" key Escape
  e2e_wait_until "Escape did not close the notes pad" pad_gone
}

open_notes
e2e_screenshot notes_pad "$pad"
close_notes
[ ! -e MAIL/SmartPellam.EXT ] || fail "closing the notes pad at once wrote its main pad"

open_notes
e2e_type_into "$pad" "Lorem ipsum"
close_notes
pads
tag='^>======< .* >====================\([0-9]{8}\)========$'
python3 - "$work/pads.txt" "$tag" <<'PY' || { cat "$work/pads.txt"; fail "the main pad does not hold the time tag and the text typed after it"; }
import re, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("main:\n", 1)[1].splitlines()
tags = [i for i, l in enumerate(lines) if re.match(sys.argv[2], l)]
sys.exit(0 if len(tags) == 1 and lines[tags[0] + 1:tags[0] + 2] == ["Lorem ipsum"] else 1)
PY

before=$(pad_files)
open_notes
close_notes
[ "$(pad_files)" = "$before" ] || fail "opening and closing the notes pad at once rewrote its files: $before / $(pad_files)"

# A new pad, then the same path in capitals.
mkdir -p "$work/notes"
open_notes
xdotool windowfocus --sync "$pad" key ctrl+n
e2e_choose_file "New Pad" "$work/notes/Ideas.txt"
# The file dialog is gone from the screen before its modal loop has ended,
# and keys typed until then are refused: the pad is typed into once the
# program has listed the new pad in its settings, which it does after.
new_pad_listed() { ./prepare_accounts --notes-pads 2>/dev/null | grep -qx "pad: $work/notes/Ideas.txt"; }
E2E_WAIT_TRIES=600 e2e_wait_until "the new pad was not listed in the settings" new_pad_listed
e2e_type_into "$pad" "An idea"
xdotool key ctrl+shift+t
xdotool windowfocus --sync "$pad" key ctrl+n
e2e_choose_file "New Pad on the same file" "$work/NOTES/IDEAS.TXT"
e2e_screenshot notes_pad_two_pads "$pad"
# Tab 1 to the main pad and back: the pad left is saved.
xdotool windowfocus --sync "$pad" key ctrl+Tab
xdotool windowfocus --sync "$pad" key ctrl+shift+Tab
# A pad file in UTF-16 or in an 8-bit charset holds TEXT.
holds() { { iconv -f UTF-16LE -t UTF-8 "$1" 2>/dev/null || true; cat "$1" 2>/dev/null || true; } | grep -q "$2"; }
saved() { holds "$work/notes/Ideas.txt" "An idea" && holds "$work/notes/Ideas.txt" ">====================("; }
for _ in $(seq 1 300); do saved && break; sleep 0.05; done
saved || {
  # What the pads' folder holds tells a pad never written from one written without the tag.
  ls -la "$work/notes"
  for f in "$work"/notes/*; do [ -f "$f" ] && { echo "== $f"; od -c "$f" | head -20; }; done
  e2e_screenshot notes_pad_not_saved "$pad" || true
  e2e_show_logs
  fail "leaving the new pad did not save it with the time tag Ctrl+Shift+T put below the text"
}
close_notes
pads
[ "$(grep -c '^pad: ' "$work/pads.txt")" = 1 ] || { cat "$work/pads.txt"; fail "the settings do not list the new pad once"; }
grep -qx "pad: $work/notes/Ideas.txt" "$work/pads.txt" || { cat "$work/pads.txt"; fail "the settings do not name the new pad"; }

# Save As of the main pad: its text goes to a pad of its own, the second tab.
open_notes
xdotool windowfocus --sync "$pad" key ctrl+Tab
xdotool windowfocus --sync "$pad" key ctrl+shift+s
e2e_choose_file "Save as" "$work/notes/kept.txt"
kept() { holds "$work/notes/kept.txt" "Lorem ipsum"; }
e2e_wait_until "Save As of the main pad wrote no file" kept
close_notes
pads
python3 - "$work/pads.txt" "$work/notes/kept.txt" <<'PY' || { cat "$work/pads.txt"; fail "the saved main pad is not the second tab"; }
import sys
text = open(sys.argv[1], encoding="utf-8").read()
pads = [l[5:] for l in text.splitlines() if l.startswith("pad: ")]
sys.exit(0 if pads and pads[0] == sys.argv[2] and "active: 1" in text else 1)
PY

# A misspelt word typed into the pad, its first suggestion taken from the
# pop-up menu (the menu key, the caret inside the word): the pad keeps the
# suggestion.
open_notes
e2e_type_into "$pad" "We recieve"
sleep 1.5
xdotool windowfocus --sync "$pad" key Left Left
# Moving the caret has the line checked again: its marks come back shortly.
sleep 1
xdotool key Menu
sleep 0.5
e2e_screenshot notes_pad_suggestions "$pad"
xdotool key Down Return
sleep 0.3
e2e_screenshot notes_pad_spelling "$pad"
close_notes
# The second tab (the main pad saved as kept.txt) is the active one.
holds "$work/notes/kept.txt" "We receive" || fail "the suggestion taken did not replace the misspelt word in the pad"

# The pad's print preview.
preview_window() { xdotool search --onlyvisible --name '^Print Preview$' 2>/dev/null | head -1 || true; }
preview_shown() { [ -n "$(preview_window)" ]; }
open_notes
e2e_open_menu "$pad" alt+p || fail "the notes pad's Pad menu did not open"
xdotool key w
e2e_wait_until "Pad > Print Preview showed no preview" preview_shown
e2e_screenshot print_preview "$(preview_window)"

e2e_stop_program
if e2e_log_text "$log" | grep -E 'Notes: not available' >/dev/null; then
  fail "Tools > Notes still says it is not available"
fi
echo "ok"
