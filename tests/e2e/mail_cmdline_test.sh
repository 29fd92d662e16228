#!/usr/bin/env bash
# Checking and sending mail from the command line, against a private Dovecot
# (POP3 with APOP, and the logons of the mail server) and Postfix on
# 127.0.0.1. A working folder with one POP3 account; the test puts 300
# varied messages into the account's Maildir:
# - "pellam /CHECKALL" stores them, each byte for byte (CR LF line ends),
#   writes one line for the task and ends with 0;
# - "pellam /SEND Work /SMARTEXIT" delivers an Outbox message with a 300 KB
#   attachment in one piece, the attachment byte for byte;
# - with a wrong password "/CHECKALL" ends with 1 and a line naming the
#   account and the server's answer;
# - "/CHECKALL" given to a running instance through the command pipe is
#   carried out there: 300 more messages, the instance goes on running (new
#   mail arrived) until "/TERMINATE"; the start that handed it over prints
#   the check's line and ends with 0, and with 1 for "/CHECK" of an account
#   that does not exist.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot postfix python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_make_work
cleanup_peers() {
  [ -d "$work/postfix" ] && bash "$peers/postfix.sh" stop "$work/postfix" >/dev/null 2>&1 || true
  [ -d "$work/dovecot" ] && bash "$peers/dovecot.sh" stop "$work/dovecot" >/dev/null 2>&1 || true
  e2e_cleanup
}
trap cleanup_peers EXIT

e2e_mail_work

mkdir -p "$work/dovecot" "$work/postfix"
bash "$peers/dovecot.sh" start "$work/dovecot" pop3 apop auth >"$work/dovecot.txt" 2>&1 ||
  { cat "$work/dovecot.txt"; fail "Dovecot did not start"; }
pop3_port=$(value POP3_PORT "$work/dovecot.txt")
socket=$(value AUTH_SOCKET "$work/dovecot.txt")
bash "$peers/postfix.sh" start "$work/postfix" "$socket" tester >"$work/postfix.txt" 2>&1 ||
  { cat "$work/postfix.txt"; fail "Postfix did not start"; }
smtp_port=$(value SMTP_PORT "$work/postfix.txt")
maildir="$work/dovecot/mail/tester/Maildir"

fill_maildir() { e2e_fill_maildir "$maildir" "$1" "$2" "$work/sent/$2"; }
sums_of() { e2e_sums_of "$@"; }
run_program() { e2e_run_program "$@"; }
read_back() { e2e_read_back; }

# The first run sets up the store key; then the account.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" "$smtp_port" secret) || fail "preparing the account failed"

# ---- /CHECKALL on a fresh start
fill_maildir 300 1
run_program /CHECKALL
[ "$code" -eq 0 ] || fail "/CHECKALL ended with $code"
grep -qx "Work: check done, 300 new messages" "$work/out.txt" || fail "no line for the check"
read_back
[ "$(cat "$work/inbox.txt")" = 300 ] || fail "$(cat "$work/inbox.txt") messages stored, not 300"
[ "$(sums_of "$work/inbox")" = "$(sums_of "$work/sent/1")" ] || fail "the stored messages differ from those on the server"

# ---- /SEND with a 300 KB attachment
python3 - "$work/attachment.bin" "$work/outgoing.eml" <<'EOF'
import base64, random, sys
data = bytes(random.Random(7).getrandbits(8) for _ in range(300 * 1024))
open(sys.argv[1], "wb").write(data)
enc = base64.b64encode(data).decode()
body = "\r\n".join(enc[i:i + 76] for i in range(0, len(enc), 76))
msg = ("From: Tester <tester@example.test>\r\nTo: tester@example.test\r\nSubject: the big file\r\n"
       "Message-ID: <big.e2e@example.test>\r\nMIME-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nsee the file\r\n"
       "--XX\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n" + body + "\r\n--XX--\r\n")
open(sys.argv[2], "wb").write(msg.encode())
EOF
(cd "$work" && ./prepare_accounts --queue Work "$work/outgoing.eml") || fail "queueing the message failed"
run_program /SEND Work /SMARTEXIT
[ "$code" -eq 0 ] || fail "/SEND ended with $code"
grep -qx "Work: sending done, 1 message sent" "$work/out.txt" || fail "no line for the sending"
delivered="$work/postfix/vmail/tester/new"
for _ in $(seq 1 100); do [ -n "$(ls -A "$delivered" 2>/dev/null)" ] && break; sleep 0.1; done
[ "$(ls "$delivered" | wc -l)" -eq 1 ] || fail "not one delivered message: $(ls "$delivered" 2>/dev/null | wc -l)"
python3 - "$delivered"/* "$work/attachment.bin" <<'EOF' || fail "the delivered message is not the one sent"
import email, sys
from email import policy
m = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=policy.compat32)
assert m.get_content_type() == "multipart/mixed", m.get_content_type()
parts = [p for p in m.walk() if p.get_filename() == "big.bin"]
assert len(parts) == 1, "no attachment"
assert parts[0].get_payload(decode=True) == open(sys.argv[2], "rb").read(), "the attachment differs"
EOF

# ---- a wrong password
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" "$smtp_port" wrong) || fail "preparing the account failed"
run_program /CHECKALL
[ "$code" -eq 1 ] || fail "/CHECKALL with a wrong password ended with $code"
grep -E "^Work: check failed: .*[Aa]uthentication failed" "$work/out.txt" >/dev/null ||
  fail "no line with the account and the server's answer"
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" "$smtp_port" secret) || fail "preparing the account failed"

# ---- /CHECKALL through the command pipe to a running instance
fill_maildir 300 2
: >"$log"
"$work/pellam" /STARTUP_TIMING_LOG >"$work/first.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
run_program /CHECKALL
[ "$code" -eq 0 ] || fail "the second start ended with $code"
grep -qx "Work: check done, 300 new messages" "$work/out.txt" ||
  { cat "$work/out.txt"; fail "the second start was not told the check's result"; }
for _ in $(seq 1 1200); do
  grep -q "^Work: check" "$work/first.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -qx "Work: check done, 300 new messages" "$work/first.txt" || { cat "$work/first.txt"; fail "the running instance did not check"; }
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/first.txt"; fail "the running instance ended although new mail arrived"; }
# A failed check handed over fails the start that handed it, with its line.
run_program /CHECK nosuch
[ "$code" -eq 1 ] || { cat "$work/out.txt"; fail "a handed-over check of no account ended with $code"; }
grep -qx "NOSUCH: check failed: no account has this name" "$work/out.txt" ||
  { cat "$work/out.txt"; fail "the second start was not told why the check failed"; }
run_program /TERMINATE
[ "$code" -eq 0 ] || fail "/TERMINATE ended with $code"
e2e_wait_program "$work/first.txt"
read_back
[ "$(cat "$work/inbox.txt")" = 600 ] || fail "$(cat "$work/inbox.txt") messages stored, not 600"
[ "$(sums_of "$work/inbox")" = "$(sums_of "$work/sent/1" "$work/sent/2")" ] || fail "the stored messages differ from those on the server"
echo "ok"
