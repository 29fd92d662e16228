#!/usr/bin/env bash
# Virus checking of fetched mail, on a virtual display against a private
# Dovecot (POP3 with APOP) on 127.0.0.1: the anti-virus settings name the
# test library over ClamAV's, with a signature of the EICAR test file that
# the test writes, and the action "quarantine". Of three messages fetched
# with F4, the one carrying the EICAR file as an attachment lands in the
# account's folder "$QRNTN$", made for it, and the two clean ones in the
# Inbox; the sender of the infected one is told by a notification that waits
# in the Outbox. A picture of the main window is kept after the check.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
library="${PELLAM_TEST_PLUGIN_DIR:-}/pav_clamav.so"
[ -f "$library" ] || { echo "skipped: the ClamAV test library $library is not built"; exit 77; }
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb python3

e2e_pop3_peer

arrive() { # FILE
  bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester <"$1"
}
clean_message() { # SUBJECT
  printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: %s\nMessage-ID: <%s@example.test>\n\nnew mail\n' \
    "$1" "${1// /-}" >"$work/$2"
}

e2e_eicar_signatures "$work/signatures"

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --antivirus "$library" "$work/signatures" 4 notify) ||
  fail "writing the anti-virus settings failed"
e2e_show_at_start Inbox
clean_message "first message" first.eml
clean_message "second message" second.eml
arrive "$work/first.eml"
arrive "$here/../../testdata/antivirus/eicar_attached.eml"
arrive "$work/second.eml"

e2e_start_and_fetch 3 "the three messages were not fetched"
sleep 2
e2e_screenshot antivirus_checked "$main_window"
e2e_stop_program
e2e_filter_folders >/dev/null
cat "$work/folders.txt"
quarantine=$(awk -F'|' '$1 == "$QRNTN$" { print $3 }' "$work/folders.txt")
inbox=$(awk -F'|' '$1 == "Inbox" { print $3 }' "$work/folders.txt")
[ "$quarantine" = 1 ] || fail "the quarantine folder holds '${quarantine}' messages, not the infected one"
[ "$inbox" = 2 ] || fail "the Inbox holds $inbox messages, not the two clean ones"
outbox=$(awk -F'|' '$1 == "Outbox" { print $3 }' "$work/folders.txt")
[ "$outbox" = 1 ] || fail "the Outbox holds $outbox messages, not the one notification"
mkdir -p "$work/outbox"
(cd "$work" && ./read_inbox Work "$work/outbox" Outbox) >"$work/outbox.txt" 2>&1 ||
  { cat "$work/outbox.txt"; fail "the Outbox cannot be read"; }
notification=$(cat "$work"/outbox/*)
grep -qi '^Auto-Submitted: auto-replied' <<<"$notification" || fail "the notification is no marked automatic reply: $notification"
grep -qi '^To:.*worm@example.org' <<<"$notification" || fail "the notification is not to the sender: $notification"
# The header macro leaves nothing in the text, which starts with the template's first line.
python3 - "$notification" <<'PY' || fail "the notification's text does not start with the template's: $notification"
import sys
body = sys.argv[1].replace("\r\n", "\n").split("\n\n", 1)[1]
sys.exit(0 if body.startswith("Attention!") else 1)
PY
echo "ok"
