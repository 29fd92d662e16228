#!/usr/bin/env bash
# A contact card that comes as an attachment, on a virtual display against a
# private Dovecot (POP3 with APOP) on 127.0.0.1: F4 fetches a message with a
# vCard 3.0 attachment (escaped commas and semicolons, a line break in its
# note, a folded line), the viewer shows it, Open in the attachment's popup
# shows the card in the contact editor ("vCard file - ...") with the card's
# names and address on its first page and no OK button, and
# its "Add to address book" stores the card in the personal address book,
# which the book file then holds once after Escape closed the editor. A
# picture of the main window, the message, the editor before and after the
# add and the window after it closed stays in the output folder.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm xdotool Xvfb xwininfo python3
e2e_pop3_peer tester

# The message: a text part and the card as text/vcard, quoted-printable.
printf '%s\r\n' \
  'From: Jane Doe <jane@example.test>' 'To: Tester <tester@example.test>' 'Subject: My card' \
  'Date: Mon, 1 Jun 2026 10:00:00 +0000' 'Message-ID: <card.1@example.test>' 'MIME-Version: 1.0' \
  'Content-Type: multipart/mixed; boundary="b1"' '' '--b1' 'Content-Type: text/plain; charset=utf-8' '' \
  'Here is my card.' '--b1' 'Content-Type: text/vcard; charset=utf-8; name="jane.vcf"' \
  'Content-Disposition: attachment; filename="jane.vcf"' '' \
  'BEGIN:VCARD' 'VERSION:3.0' 'N:Doe;Jane;;;' 'FN:Jane Doe' 'EMAIL;TYPE=INTERNET,PREF:jane@example.test' \
  'TEL;TYPE=CELL:+1 555 0100' 'ORG:Acme\, Inc.;R&D' 'ADR;TYPE=HOME:;;1 Main St\; Apt 2;Springfield;;12345;' \
  'NOTE:Met at the fair\, 2026.\nCall after' ' noon.' 'X-TEMPLATE:%Run' 'END:VCARD' '--b1--' |
  bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester || fail "doveadm could not save the message"

# The first run sets up the store key; then the account and an empty book.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Cards "$pop3_port" 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --book) || fail "preparing the book failed"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip 80
e2e_screenshot main_window "$main_window"

atspi() { /usr/bin/python3 "$here/walk_atspi.py" "$@"; }
rows() { atspi rows 2>/dev/null | grep -F "$(printf '\tMessage from\t')" || true; }
listed() { rows | grep -qF "My card"; }
xdotool windowfocus --sync "$main_window" key F4
deadline=$((SECONDS + 60))
until listed; do
  [ "$SECONDS" -lt "$deadline" ] || { e2e_screenshot fetch_timeout; fail "F4 did not list the message"; }
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the check"
  w=$(e2e_next_dialog)
  if [ -n "$w" ]; then
    e2e_answer_check_window "$w" "$(xdotool getwindowname "$w" 2>/dev/null || true)" ||
      { e2e_screenshot unexpected_window; fail "an unexpected window during the check"; }
  fi
  sleep 0.2
done

click_on() { # WINDOW NAME [BUTTON]
  local at
  at=$(atspi point "$1" "$2") || fail "no \"$2\" in the window \"$1\""
  # shellcheck disable=SC2086
  xdotool mousemove $at click "${3:-1}"
}
popups_shown() {
  local id
  for id in $(xdotool search --onlyvisible --class pellam 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}
click_on Pellam "$(rows | grep -F "My card" | cut -f2- | head -1)"
body_shown() { grep -qF "Here is my card." <<<"$(atspi texts Pellam)"; }
e2e_wait_until "the viewer does not show the message's body" body_shown
e2e_screenshot message "$main_window"

# The attachment's popup: Open..., Save...
click_on Pellam "jane.vcf" 3
e2e_wait_until "no popup menu for the attachment" popups_shown
xdotool key Down Return
editor=""
editor_shown() { editor=$(xdotool search --onlyvisible --name '^vCard file - ' 2>/dev/null | head -1); [ -n "$editor" ]; }
e2e_wait_until "opening the attachment showed no contact editor" editor_shown
sleep 0.5
e2e_screenshot editor "$editor"
texts=$(atspi texts "vCard file - ")
for want in Jane Doe "Jane Doe" jane@example.test; do
  grep -qxF "$want" <<<"$texts" || fail "the editor does not show \"$want\"; it shows:
$texts"
done

# A card from a message is added through the add panel: the editor has no
# OK (the reader answers at once for a button that shows, and looks for a
# missing one until its deadline).
atspi point "vCard file - " "Cancel" >/dev/null || fail "the editor shows no Cancel button"
if timeout 5 /usr/bin/python3 "$here/walk_atspi.py" point "vCard file - " "OK" >/dev/null 2>&1; then
  fail "the editor shows an OK button"
fi
click_on "vCard file - " "Add to address book"
sleep 0.5
e2e_screenshot after_add "$editor"
gone() { [ -z "$(xdotool search --onlyvisible --name '^vCard file - ' 2>/dev/null | head -1)" ]; }
xdotool windowfocus --sync "$editor" key Escape
e2e_wait_until "Escape did not close the editor" gone
sleep 0.5
e2e_screenshot after_close "$main_window"
e2e_stop_program

contacts=$(./prepare_accounts --read-book)
[ "$contacts" = "Jane Doe <jane@example.test>" ] || fail "the book file holds, after the add:
$contacts"
echo "ok"
