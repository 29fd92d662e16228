#!/usr/bin/env bash
# Scheduled mail work on a virtual display against a private Dovecot (POP3
# with APOP) and Postfix on 127.0.0.1. Two accounts, Work (as "tester") and
# Home (as "tester2"), each with one message queued in its Outbox and one new
# message waiting on the server, and two one-time scheduler events:
# - half a minute after the start an event whose check-and-send action names
#   both accounts fires: both queued messages reach Postfix once each and
#   both new messages are fetched;
# - a while later an event whose new-message action sends from Work to its
#   two linked persons, one message each, with the event's description in
#   the text: both arrive at Postfix; at the same time an event whose
#   send-file action watches a folder mails the file found there, attached
#   byte for byte, and moves it into the folder's "sent" sub-folder, and an
#   event whose reply action is linked to the message the check fetched for
#   Work answers it: the reply reaches its sender at Postfix.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,tester2,friend,other,files,sender
delivered_to() { ls "$work/postfix/vmail/$1/new" 2>/dev/null | wc -l; }
chown -R dovecot:dovecot "$work/dovecot/mail"

arrive() { # USER SUBJECT
  printf 'From: Sender <sender@example.test>\nTo: %s@example.test\nSubject: %s\nMessage-ID: <%s.%s@example.test>\n\nnew mail\n' \
    "$1" "$2" "$1" "${2// /-}" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u "$1"
}
at_least() { [ "$("${@:2}")" -ge "$1" ]; }

e2e_first_run
(cd "$work" && ./prepare_accounts --two-mail Work Home "$pop3_port" "$smtp_port" secret) ||
  fail "preparing the accounts failed"
queue() { # ACCOUNT
  printf 'From: Tester <tester@example.test>\r\nTo: friend@example.test\r\nSubject: queued %s\r\nMessage-ID: <queued.%s@example.test>\r\n\r\nwaiting in the Outbox\r\n' \
    "$1" "$1" >"$work/q.eml"
  (cd "$work" && ./prepare_accounts --queue "$1" "$work/q.eml") || fail "queueing a message of $1 failed"
}
queue Work
queue Home
arrive tester "for work"
arrive tester2 "for home"

# The check and send of both accounts, and the new message from Work to two
# linked persons with one message each (Separate) sent at once (Action 0).
(cd "$work" && ./prepare_accounts --event 25 "check both" "2,Check:1;Send:1;Users:Work|Home") ||
  fail "adding the check-and-send event failed"
(cd "$work" && ./prepare_accounts --event 50 "Quarterly review at ten" \
  "3,UseAddr:0;Source:0;TemplateW:;Action:0;User:Work;Separate:1" \
  "pladdr:friend@example.test?name=Friend|mailto:other@example.test") ||
  fail "adding the new-message event failed"

mkdir -p "$work/outgoing"
head -c 3000 /dev/urandom >"$work/outgoing/report.bin"
cp "$work/outgoing/report.bin" "$work/report.orig"
(cd "$work" && ./prepare_accounts --event 50 "the weekly report" \
  "5,UseAddr:1;To:files@example.test;Source:0;Action:0;User:Work;SearchDirW:$work/outgoing;MoveFile:1;DirMoveFileW:sent") ||
  fail "adding the send-file event failed"
(cd "$work" && ./prepare_accounts --event 50 "answer it" "10,Action:0;Source:0;TemplateW:Thank you for %SUBJECT." "" \
  "msgid:tester.for-work@example.test?folder=%5C%5CWork%5CInbox") ||
  fail "adding the reply event failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
e2e_screenshot main_window "$main_window"

# ---- the check and send fires
E2E_WAIT_TRIES=1800 e2e_wait_until "Work was not checked by the event" e2e_retrieved_at_least 1 tester
E2E_WAIT_TRIES=600 e2e_wait_until "Home was not checked by the event" e2e_retrieved_at_least 1 tester2
E2E_WAIT_TRIES=600 e2e_wait_until "the queued messages did not reach Postfix" at_least 2 delivered_to friend
e2e_screenshot scheduled_check_send "$main_window"

# ---- the new message fires
E2E_WAIT_TRIES=1800 e2e_wait_until "the scheduled message did not reach other@" at_least 1 delivered_to other
E2E_WAIT_TRIES=600 e2e_wait_until "the scheduled message did not reach friend@" at_least 3 delivered_to friend
E2E_WAIT_TRIES=600 e2e_wait_until "the watched file was not mailed" at_least 1 delivered_to files
E2E_WAIT_TRIES=600 e2e_wait_until "the linked message got no reply" at_least 1 delivered_to sender
E2E_WAIT_TRIES=600 e2e_wait_until "the mailed file was not moved" test -f "$work/outgoing/sent/report.bin"
sleep 1
e2e_stop_program

[ "$(delivered_to files)" -eq 1 ] || fail "$(delivered_to files) messages for files@, not 1"
[ ! -e "$work/outgoing/report.bin" ] || fail "the mailed file is still in the watched folder"
python3 - "$work/postfix/vmail/files/new" "$work/report.orig" <<'PY' || fail "the mailed file is not attached byte for byte"
import email, os, sys
box, orig = sys.argv[1], open(sys.argv[2], 'rb').read()
msg = email.message_from_binary_file(open(os.path.join(box, os.listdir(box)[0]), 'rb'))
parts = [p for p in msg.walk() if p.get_filename() == 'report.bin']
sys.exit(0 if parts and parts[0].get_payload(decode=True) == orig else 1)
PY

[ "$(delivered_to friend)" -eq 3 ] || fail "$(delivered_to friend) messages for friend@, not 3: one went twice"
[ "$(delivered_to other)" -eq 1 ] || fail "$(delivered_to other) messages for other@, not 1"
for n in "queued Work" "queued Home"; do
  grep -lq "Subject: $n" "$work/postfix/vmail/friend/new"/* || fail "\"$n\" was not delivered"
done
for box in friend other; do
  made=$(grep -L "Subject: queued" "$work/postfix/vmail/$box/new"/* | head -1 || true)
  [ -n "$made" ] || fail "no scheduled message for $box@"
  grep -q "Quarterly review at ten" "$made" || { cat "$made"; fail "the scheduled message to $box@ lacks the event's description"; }
  grep -qi "^To:.*$box@example.test" "$made" || { cat "$made"; fail "the scheduled message to $box@ is not addressed to it alone"; }
done
[ "$(delivered_to sender)" -eq 1 ] || fail "$(delivered_to sender) replies, not 1"
reply=$(ls "$work/postfix/vmail/sender/new"/* | head -1)
grep -qi "^In-Reply-To: <tester.for-work@example.test>" "$reply" || { cat "$reply"; fail "the reply does not answer the linked message"; }
grep -q "Thank you for" "$reply" || { cat "$reply"; fail "the reply lacks the action's template"; }
grep -qi "^From:.*tester@example.test" "$reply" || { cat "$reply"; fail "the reply is not from Work"; }
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 1 ] || fail "$(cat "$work/inbox.txt") messages in Work's Inbox, not 1"
echo "the scheduled check and send fetched and sent both accounts' mail, the scheduled message went to each linked person and the watched file was mailed and moved, and the linked message was answered"
