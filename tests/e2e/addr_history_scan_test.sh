#!/usr/bin/env bash
# The address history filled from real mail, on a virtual display against a
# private Dovecot (POP3 with APOP) on 127.0.0.1. Collection from incoming mail
# is on and the do-not-track list stops "<@spam.test". Twenty messages are
# fetched with F4: their senders go into the history, except the two from
# spam.test. The history's entries bring the folder pane's Addresses tab,
# whose first fill opens the Address History Setup wizard; the wizard scans
# the Inbox with the fetched mail, which adds the recipient tester@example.test,
# and Finish stores it. Pictures of the main window, the wizard's pages and
# the tab are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb xwininfo python3

e2e_pop3_peer
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --dont-track '<@spam.test') || fail "writing the do-not-track list failed"
e2e_show_at_start Inbox
# Collection from incoming mail, in the section that holds the outgoing option.
python3 - "$work/global.ini" <<'EOF' || fail "the incoming collection could not be switched on"
import sys
path = sys.argv[1]
lines = open(path, encoding="latin-1").read().split("\n")
out, done = [], False
for line in lines:
    if line.startswith("AddressHistoryTrackIn="):
        continue
    out.append(line)
    if line.startswith("AddressHistoryTrackOut=") and not done:
        out.append("AddressHistoryTrackIn=1")
        done = True
if not done:
    out.append("[Preferences]")
    out.append("AddressHistoryTrackIn=1")
open(path, "w", encoding="latin-1").write("\n".join(out))
EOF

expected_senders=()
for i in $(seq 1 20); do
  if [ "$i" = 7 ] || [ "$i" = 13 ]; then
    from="Offers <ads$i@spam.test>"
  else
    from="Sender $i <s$i@example.test>"
    expected_senders+=("s$i@example.test")
  fi
  printf 'From: %s\nTo: tester@example.test\nSubject: message %s\nMessage-ID: <m%s@example.test>\n\nmail number %s\n' \
    "$from" "$i" "$i" "$i" >"$work/m$i.eml"
  bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester <"$work/m$i.eml"
done

e2e_show_main_window
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" F4
e2e_wait_until "the twenty messages were not fetched" e2e_retrieved_at_least 20
sleep 2

# View > Show Folder Tabs, then the Addresses tab (the third, at 140 x 373).
e2e_open_menu "$main_window" alt+v || fail "the View menu did not open"
xdotool key f
sleep 0.5
xdotool mousemove --window "$main_window" 140 373 click 1
wizard=""
wizard_shown() { wizard=$(e2e_window_named '^Address History Setup$'); [ -n "$wizard" ]; }
e2e_wait_until "the Addresses tab's first fill opened no set-up wizard" wizard_shown
sleep 0.5
e2e_screenshot setup_wizard "$wizard"
# Next: the folder page; Next again starts the scan.
xdotool windowfocus --sync "$wizard" key Return
sleep 0.8
e2e_screenshot setup_folders "$wizard"
xdotool windowfocus --sync "$wizard" key Return
sleep 3
e2e_screenshot setup_results "$wizard"
# Next to the accounts, then Finish.
xdotool windowfocus --sync "$wizard" key Return
sleep 0.8
e2e_screenshot setup_accounts "$wizard"
xdotool windowfocus --sync "$wizard" key Return
wizard_gone() { [ -z "$(e2e_window_named '^Address History Setup$')" ]; }
e2e_wait_until "Finish did not close the set-up wizard" wizard_gone
sleep 1.5
e2e_screenshot addresses_tab "$main_window"
e2e_stop_program

(cd "$work" && ./prepare_accounts --read-history) >"$work/history.txt" || fail "the history cannot be read"
cat "$work/history.txt"
for s in "${expected_senders[@]}" tester@example.test; do
  grep -q "^$s	" "$work/history.txt" || fail "$s is not in the address history"
done
if grep -q 'spam\.test' "$work/history.txt"; then fail "a sender the do-not-track list stops is in the history"; fi
[ "$(wc -l <"$work/history.txt")" = 19 ] || fail "the history holds other entries than the 18 senders and the recipient"
echo "ok"
