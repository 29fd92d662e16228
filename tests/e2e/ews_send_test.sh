#!/usr/bin/env bash
# An EWS account sends its Outbox from the main window on a virtual display,
# over the fake bridge library of the tests (tests/ews_fake, $PELLAM_EWS_FAKE,
# named by global.ini's "EwsBridgeLibrary"). An EWS account's Outbox is the
# server's: a first "Check Mail" (F4) loads the folder tree with it. Then
# three messages are queued in that Outbox, the first with a file attached,
# and "Send Queued Mail" (Shift+F4) hands them to the bridge's SendMail,
# which refuses the second: the fake records the recipients, subjects, plain
# bodies and the attachment it got, the first and third leave the Outbox and
# the account's log tells that they were sent, the second stays with the
# server's text in the exception log. The password reaches neither log.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb python3 iconv

e2e_make_work
e2e_mail_work
[ -f "${PELLAM_EWS_FAKE:-}" ] || fail "no fake bridge library (PELLAM_EWS_FAKE)"
password='Ews-send-Pa55word'

e2e_first_run
(cd "$work" && ./prepare_accounts --ews Exchange https://ews.test/EWS/Exchange.asmx user@ews.test "$password") ||
  fail "preparing the EWS account failed"
python3 - "$work/global.ini" "$PELLAM_EWS_FAKE" <<'PY' || fail "the bridge library could not be named in global.ini"
import sys
path, library = sys.argv[1], sys.argv[2]
lines = [l for l in open(path, encoding="latin-1").read().split("\n") if not l.startswith("EwsBridgeLibrary=")]
at = next((i for i, l in enumerate(lines) if l.strip() == "[General]"), None)
if at is None:
    lines = ["[General]"] + lines
    at = 0
lines.insert(at + 1, "EwsBridgeLibrary=" + library)
open(path, "w", encoding="latin-1").write("\n".join(lines))
PY

# The fake's script: the Inbox, the Outbox and the Sent Items of the
# server, without mails; its calls go to $record.
record="$work/bridge-calls.txt"
printf '%s\t%s\n' password "$password" record "$record" >"$work/bridge-script.txt"
printf 'folder\tRoots\t\tinbox-key\tInbox\t0\t1/4\tck1\n' >>"$work/bridge-script.txt"
printf 'folder\tRoots\t\toutbox-key\tOutbox\t0\t1/7\tck2\n' >>"$work/bridge-script.txt"
printf 'folder\tRoots\t\tsent-key\tSent Items\t0\t1/8\tck3\n' >>"$work/bridge-script.txt"
export PELLAM_EWS_FAKE_SCRIPT="$work/bridge-script.txt"

account_log() { (cd "$work" && ./read_inbox --log Exchange) || fail "the account log cannot be read"; }
sent_calls() { if [ -f "$record" ]; then grep -c "^SendMail to=" "$record" || true; else echo 0; fi; }

# ---- the folder tree, with the server's Outbox
e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" F4
loaded() { account_log | grep -qF "Folders structure refreshed."; }
e2e_wait_until "Check Mail did not load the folder tree" loaded
# The load stores the tree once its library call returned.
sleep 2
e2e_stop_program

# Three messages queued in the Outbox: a plain text with one file attached,
# one the server refuses and a plain one.
printf '%s\r\n' 'From: User <user@ews.test>' 'To: Bob <bob@example.org>' 'Cc: carol@example.org' \
  'Subject: queued for EWS' 'Message-ID: <queued.ews.1@ews.test>' 'MIME-Version: 1.0' \
  'Content-Type: multipart/mixed; boundary="part"' '' \
  '--part' 'Content-Type: text/plain; charset=us-ascii' '' 'sent through the Outbox' \
  '--part' 'Content-Type: text/plain; name="notes.txt"' 'Content-Disposition: attachment; filename="notes.txt"' \
  '' 'the attached notes' '--part--' >"$work/q1.eml"
for n in 2:refused 3:third; do
  printf '%s\r\n' 'From: User <user@ews.test>' 'To: dave@example.org' "Subject: ${n#*:} in the queue" \
    "Message-ID: <queued.ews.${n%%:*}@ews.test>" '' "the ${n#*:} text" >"$work/q${n%%:*}.eml"
done
for n in 1 2 3; do
  (cd "$work" && ./prepare_accounts --queue Exchange "$work/q$n.eml") || fail "queueing message $n failed"
done
printf 'refuse\tSendMail\trefused in the queue\tMailbox quota exceeded\n' >>"$work/bridge-script.txt"

# ---- Send Queued Mail
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" shift+F4
called() { [ "$(sent_calls)" -ge 1 ]; }
e2e_wait_until "Send Queued Mail did not reach the bridge's SendMail" called
# The send job removes each sent message and logs it once SendMail returned.
cleaned() { account_log | grep -qF 'Cleaned up message "third in the queue".'; }
e2e_wait_until "the last sent message was not cleaned up from the Outbox" cleaned
sleep 1
e2e_find_main_window
e2e_screenshot ews_send "$main_window"
e2e_stop_program

[ "$(sent_calls)" = 3 ] || { cat "$record"; fail "the bridge did not get each of the three messages once"; }
grep -q "^ConnectAccount endpoint=https://ews.test/EWS/Exchange.asmx user=user@ews.test password=match " "$record" ||
  { cat "$record"; fail "the bridge was not given the account's endpoint, user and password"; }
# The calls in the Outbox's order, the first with its file.
grep -E '^SendMail ' "$record" >"$work/send-calls.txt" || true
cat >"$work/send-expected.txt" <<'EOF'
SendMail to=Bob <bob@example.org> cc=carol@example.org bcc= subject=queued for EWS plain=1 reserved=0,0 body=sent through the Outbox
SendMail attachment name=notes.txt type=TEXT/PLAIN cid=(none) data=the attached notes
SendMail to=dave@example.org cc= bcc= subject=refused in the queue plain=1 reserved=0,0 body=the refused text\r\n
SendMail to=dave@example.org cc= bcc= subject=third in the queue plain=1 reserved=0,0 body=the third text\r\n
EOF
diff "$work/send-expected.txt" "$work/send-calls.txt" ||
  fail "SendMail did not get the queued messages' recipients, subjects, bodies and file"

account_log >"$work/account-log.txt"
for line in 'Sending 3 message(s)...' 'Sent message "queued for EWS" 1 of 3' 'Sent message "third in the queue" 3 of 3'; do
  grep -qF "$line" "$work/account-log.txt" || { cat "$work/account-log.txt"; fail "the account log lacks: $line"; }
done
! grep -qF 'Sent message "refused in the queue"' "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the account log shows the refused message sent"; }
e2e_log_text "$log" | grep -qF "Mailbox quota exceeded" ||
  { e2e_log_text "$log"; fail "the server's refusal is not in the exception log"; }
# The Outbox holds the refused message alone (besides those marked deleted).
mkdir -p "$work/outbox"
(cd "$work" && ./read_inbox Exchange "$work/outbox" Outbox) >/dev/null || fail "the Outbox cannot be read"
kept=()
n=0
while read -r flags; do
  n=$((n + 1))
  [ $((flags & 1)) = 1 ] || kept+=("$(grep -m1 '^Subject: ' "$work/outbox/$n.eml" | tr -d '\r')")
done <"$work/outbox/flags.txt"
[ "${kept[*]}" = "Subject: refused in the queue" ] ||
  { printf '%s\n' "${kept[@]}"; fail "the Outbox does not hold the refused message alone"; }
! grep -qF "$password" "$work/account-log.txt" || fail "the password is in the account's log"
! e2e_log_text "$log" | grep -qF "$password" || fail "the password is in the exception log"
echo "the EWS account's Send Queued Mail hands its Outbox to the bridge's SendMail: the sent messages leave it, the refused one stays"
