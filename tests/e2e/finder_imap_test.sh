#!/usr/bin/env bash
# The message finder over an IMAP account, on a virtual display against a
# private Dovecot on 127.0.0.1: the server's INBOX holds five messages whose
# texts the program never downloaded, three of them with the word "zebra" in
# their text and two from Ann. "Tools > Find Messages..." opens the finder
# with the account's folders ticked; "zebra" typed into its Text row finds
# the three messages (the server is asked), "ann" in its Sender row the two,
# each listed with its subject, and the status line closes the search; the
# finder's view shows the first one's text, fetched from the server when it
# is chosen. A picture of the finder with each result is kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm xdotool Xvfb python3

e2e_dovecot_work slash
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

e2e_first_run
(cd "$work" && ./prepare_accounts --imap Work "$imap_port" secret) || fail "preparing the account failed"

arrive() { # FROM SUBJECT TEXT
  printf 'From: %s\nTo: tester@example.test\nSubject: %s\nMessage-ID: <%s@example.test>\n\n%s\n' \
    "$1" "$2" "${2//[^A-Za-z0-9]/-}" "$3" |
    bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
}
arrive "Ann Lee <ann@example.test>" "Zebra sighting" "A zebra crossed the road."
arrive "bob@example.test" "Weekly notes" "Of zebra and lion."
arrive "ann@example.test" "Lunch" "No stripes here."
arrive "carl@example.test" "Trip" "We saw a ZEBRA."
arrive "dan@example.test" "Coffee" "Nothing else."

finder_atspi() { /usr/bin/python3 "$here/finder_atspi.py" "$@"; }
finder_window() { xdotool search --onlyvisible --name '^Message Finder$' 2>/dev/null | head -1; }
finder_shown() { [ -n "$(finder_window)" ]; }

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"
sleep 1
e2e_screenshot main_window "$main_window"

# ---- Tools > Find Messages... (the menu's first entry)
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
xdotool key Return
e2e_wait_until "Tools > Find Messages showed no finder window" finder_shown
finder=$(finder_window)
xdotool windowfocus --sync "$finder"
sleep 0.5
e2e_screenshot finder "$finder"
# The first row's text box has the focus; its field is Text.
xdotool type --delay 30 "zebra"
xdotool key Return
finder_atspi results "Search finished, found: 3 messages in 1 folders" "Zebra sighting" "Weekly notes" "Trip" || {
  e2e_screenshot finder_text_wrong "$finder"
  fail "the finder does not list the three messages whose text holds \"zebra\""
}
e2e_screenshot finder_text "$finder"
# The first found message, chosen at the end of the search, is shown with its
# text, which the finder's view asked the server for.
first=$(finder_atspi first) || fail "the finder lists no message: $first"
read -r _ _ chosen <<<"$first"
case "$chosen" in
  "Zebra sighting") words="A zebra crossed the road." ;;
  "Weekly notes") words="Of zebra and lion." ;;
  *) words="We saw a ZEBRA." ;;
esac
finder_atspi viewed "$words" || {
  e2e_screenshot finder_view_wrong "$finder"
  fail "the finder's view does not show the text of \"$chosen\""
}

# ---- The same row on Sender with "ann"
finder_atspi press Options >/dev/null || fail "the finder's Options page cannot be shown"
sleep 0.5
xdotool windowactivate --sync "$finder" 2>/dev/null || xdotool windowfocus --sync "$finder"
# Back to the row's field box, one step down to Sender, back to its text box.
xdotool key shift+Tab shift+Tab Down Tab Tab ctrl+a
xdotool type --delay 30 "ann"
xdotool key Return
finder_atspi results "Search finished, found: 2 messages in 1 folders" "Zebra sighting" "Lunch" || {
  e2e_screenshot finder_sender_wrong "$finder"
  fail "the finder does not list the two messages from Ann"
}
e2e_screenshot finder_sender "$finder"

e2e_stop_program
echo "ok"
