#!/usr/bin/env bash
# Virus checking of mail sent, on a virtual display against a private
# Dovecot (POP3 with APOP) and Postfix on 127.0.0.1: the anti-virus settings
# name the test library over ClamAV's, with a signature of the EICAR test
# file that the test writes, and check outgoing mail. Of two messages queued
# in the Outbox, "Send and Check All" of the Account menu sends the clean one,
# which Postfix delivers, and keeps the one carrying the EICAR file in the
# Outbox: Postfix receives nothing of it. A picture of the main window is
# kept after the send.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
library="${PELLAM_TEST_PLUGIN_DIR:-}/pav_clamav.so"
[ -f "$library" ] || { echo "skipped: the ClamAV test library $library is not built"; exit 77; }
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers friend
chown -R dovecot:dovecot "$work/dovecot/mail"
maillog="$work/postfix/$(basename "$(value MAILLOG "$work/postfix.txt")")"
delivered="$work/postfix/vmail/friend/new"
delivered_count() { ls "$delivered" 2>/dev/null | wc -l; }
delivered_at_least() { [ "$(delivered_count)" -ge "$1" ]; }

e2e_eicar_signatures "$work/signatures"

e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" "$smtp_port" secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --antivirus "$library" "$work/signatures" 4 outgoing) ||
  fail "writing the anti-virus settings failed"
# The infected message: the fixture's attachment under the account's sender.
python3 - "$here/../../testdata/antivirus/eicar_attached.eml" "$work/infected.eml" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().replace(b"\r\n", b"\n").split(b"\n\n", 1)[1]
head = (b"From: Tester <tester@example.test>\nTo: friend@example.test\nSubject: infected\n"
        b"Message-ID: <infected@example.test>\nMIME-Version: 1.0\n"
        b"Content-Type: multipart/mixed; boundary=\"B1\"\n\n")
open(sys.argv[2], "wb").write((head + text).replace(b"\n", b"\r\n"))
PY
printf 'From: Tester <tester@example.test>\r\nTo: friend@example.test\r\nSubject: clean\r\nMessage-ID: <clean@example.test>\r\n\r\nnothing to find\r\n' \
  >"$work/clean.eml"
(cd "$work" && ./prepare_accounts --queue Work "$work/infected.eml") || fail "queueing the infected message failed"
(cd "$work" && ./prepare_accounts --queue Work "$work/clean.eml") || fail "queueing the clean message failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open"
xdotool key a
e2e_wait_until "the clean message was not delivered" delivered_at_least 1
# The sender checked the whole queue before it sent the clean message.
sleep 2
e2e_screenshot antivirus_outgoing "$main_window"
e2e_stop_program

[ "$(delivered_count)" = 1 ] || fail "$(delivered_count) messages delivered, not only the clean one"
grep -lq "Subject: clean" "$delivered"/* || fail "the delivered message is not the clean one"
if grep -rlq "EICAR" "$delivered" "$work/postfix/spool" 2>/dev/null; then fail "Postfix received the infected message"; fi
mkdir -p "$work/outbox"
(cd "$work" && ./read_inbox Work "$work/outbox" Outbox) >"$work/outbox.txt" 2>&1 ||
  { cat "$work/outbox.txt"; fail "the Outbox cannot be read"; }
# What the Outbox still holds: the messages not flagged deleted (bit 1).
kept=""
n=0
while read -r flags; do
  n=$((n + 1))
  (( flags & 1 )) || kept+="$(grep -m1 '^Subject:' "$work/outbox/$n.eml" | tr -d '\r') "
done <"$work/outbox/flags.txt"
[ "$kept" = "Subject: infected " ] || fail "the Outbox keeps '${kept}', not only the infected message"
echo "ok"
