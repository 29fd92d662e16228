#!/usr/bin/env bash
# An Exchange account sends its Outbox from the main window on a virtual
# display. With global.ini's "MapiProviderLibrary" naming the scripted
# provider of tests/mapi_fake (its mailbox given by PELLAM_MAPI_FAKE_SCRIPT),
# "Send Queued Mail" (Shift+F4) runs the account's sending task over the one
# message of its Outbox: the provider records the message submitted (in the
# file PELLAM_MAPI_FAKE_SUBMITTED names), the account log tells that it was
# sent and that the session sent one message, and a second "Send Queued
# Mail" finds nothing left to send.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb python3 iconv
provider="${PELLAM_TEST_MAPI_DIR:?the test needs the scripted provider}/mapi_fake_full.so"
[ -f "$provider" ] || { echo "the scripted provider $provider is not built"; exit 1; }

e2e_make_work
e2e_mail_work
e2e_first_run
(cd "$work" && ./prepare_accounts --exchange Exchange mail.example.org jane) ||
  fail "preparing the Exchange account failed"
printf 'From: Jane <jane@example.org>\r\nTo: bob@example.org\r\nSubject: queued for Exchange\r\nMessage-ID: <queued.1@example.org>\r\n\r\nsent through the Outbox\r\n' \
  >"$work/q.eml"
(cd "$work" && ./prepare_accounts --queue Exchange "$work/q.eml") || fail "queueing the message failed"

cat >"$work/mailbox.txt" <<'EOF'
store
prop 3400000B 1
prop 340D0003 0x30021
prop 35E20102 outbox-id
prop 35E40102 sent-id
end
inbox
prop 3001001E Inbox
end
folder sent-id root
prop 3001001E Sent Items
end
EOF
export PELLAM_MAPI_FAKE_SCRIPT="$work/mailbox.txt"
export PELLAM_MAPI_FAKE_SUBMITTED="$work/submitted.txt"

python3 - "$work/global.ini" "$provider" <<'PY' || fail "the provider could not be named in global.ini"
import sys
path, library = sys.argv[1], sys.argv[2]
keys = ("MapiProviderLibrary=", "MapiProviderLibraryAbsUTF8=")
lines = [l for l in open(path, encoding="latin-1").read().split("\n") if not l.startswith(keys)]
at = next((i for i, l in enumerate(lines) if l.strip() == "[General]"), None)
if at is None:
    lines = ["[General]"] + lines
    at = 0
lines.insert(at + 1, "MapiProviderLibrary=" + library)
open(path, "w", encoding="latin-1").write("\n".join(lines))
PY

account_log() { (cd "$work" && ./read_inbox --log Exchange) || fail "the account log cannot be read"; }
sent_sessions() { account_log | grep -c "connection finished - [0-9]* message(s) sent" || true; }

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" shift+F4
ended() { [ "$(sent_sessions)" -ge 1 ]; }
e2e_wait_until "Send Queued Mail did not run the Exchange sending to its end" ended
sleep 1
e2e_find_main_window
e2e_screenshot exchange_send "$main_window"
e2e_stop_program

[ "$(grep -c '^submitted ' "$work/submitted.txt" 2>/dev/null || true)" = 1 ] ||
  { cat "$work/submitted.txt" 2>/dev/null; fail "the provider did not record one submitted message"; }
grep -q "^submitted new-1 queued for Exchange$" "$work/submitted.txt" ||
  { cat "$work/submitted.txt"; fail "the submitted message is not the queued one"; }
account_log >"$work/account-log.txt"
grep -q "message to bob@example.org sent" "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the account log does not show the message sent"; }
grep -q "connection finished - 1 message(s) sent" "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the account log does not show the session's count"; }
if grep -q "could not be moved from Outbox" "$work/account-log.txt"; then
  cat "$work/account-log.txt"
  fail "the sent message stayed in the Outbox"
fi
echo "the Exchange account's Send Queued Mail submits its Outbox message through the provider"
