#!/usr/bin/env bash
# Checking an IMAP account from the command line, against a private Dovecot
# on 127.0.0.1 whose INBOX is not subscribed (as with a new mailbox). A
# working folder with one IMAP account; the test puts 300 varied messages
# into the account's Maildir:
# - "pellam /CHECKALL" stores them in the account's INBOX, each byte for byte
#   (CR LF line ends), and ends with 0;
# - "pellam /CHECK Work" alone (no "/EXIT") ends by itself once its check
#   is done: 20 more messages, stored byte for byte;
# - "/CHECK Nowhere" ends with 1 and a line naming the name that matches no
#   account, and "/CHECK Work;Nowhere" checks Work all the same;
# - "/CHECK Work" handed to a running instance tells the start the check's
#   line and exit code 0, a later one 0 new messages, "/CHECK Nowhere" 1;
# - with a wrong password "/CHECKALL" ends with 1 and a line naming the
#   account and the server's answer.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot python3

e2e_dovecot_work slash
maildir="$work/dovecot/mail/tester/Maildir"

# The first run sets up the store key; then the account.
e2e_first_run
(cd "$work" && ./prepare_accounts --imap Work "$imap_port" secret) || fail "preparing the account failed"

# ---- /CHECKALL: the unsubscribed INBOX is found and downloaded whole
e2e_fill_maildir "$maildir" 300 1 "$work/sent/1"
bash "$peers/dovecot.sh" doveadm "$work/dovecot" mailbox list -s -u tester >"$work/subscribed.txt"
[ ! -s "$work/subscribed.txt" ] || fail "the INBOX is subscribed: $(cat "$work/subscribed.txt")"
e2e_run_program /CHECKALL
[ "$code" -eq 0 ] || fail "/CHECKALL ended with $code"
grep -q "^Work: check done" "$work/out.txt" || fail "no line for the check"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 300 ] || fail "$(cat "$work/inbox.txt") messages stored, not 300"
[ "$(e2e_sums_of "$work/inbox")" = "$(e2e_sums_of "$work/sent/1")" ] || fail "the stored messages differ from those on the server"

# ---- "/CHECK Work" alone ends with its check: the new messages, nothing twice
e2e_fill_maildir "$maildir" 20 2 "$work/sent/1"
e2e_run_program "/CHECK Work"
[ "$code" -eq 0 ] || fail "/CHECK Work ended with $code"
grep -q "^Work: check done" "$work/out.txt" || fail "no line for /CHECK Work"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 320 ] || fail "$(cat "$work/inbox.txt") messages stored after /CHECK Work, not 320"
[ "$(e2e_sums_of "$work/inbox")" = "$(e2e_sums_of "$work/sent/1")" ] || fail "the stored messages differ from those on the server"

# ---- a name that matches no account
e2e_run_program "/CHECK Nowhere"
[ "$code" -eq 1 ] || fail "/CHECK Nowhere ended with $code"
grep -qi "^nowhere: check failed: no account has this name" "$work/out.txt" || fail "no line naming Nowhere"
e2e_run_program "/CHECK Work;Nowhere"
[ "$code" -eq 1 ] || fail "/CHECK Work;Nowhere ended with $code"
grep -q "^Work: check done" "$work/out.txt" || fail "Work was not checked beside the unknown name"
grep -qi "^nowhere: check failed" "$work/out.txt" || fail "no line naming Nowhere beside Work"

# ---- "/CHECK Work" handed to a running instance: the start that handed it
# over is told the check's line and ends with 0. The instance's IDLE takes
# up the new messages by itself within a few seconds; a check after that
# finds nothing new, counted from its own start, not the session's.
: >"$log"
"$work/pellam" /STARTUP_TIMING_LOG >"$work/first.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_fill_maildir "$maildir" 20 3 "$work/sent/1"
e2e_run_program "/CHECK Work"
[ "$code" -eq 0 ] || { cat "$work/out.txt"; fail "the handed-over /CHECK Work ended with $code"; }
grep -Eqx "Work: check done, [0-9]+ new messages?" "$work/out.txt" ||
  { cat "$work/out.txt"; fail "the second start was not told the check's result"; }
sleep 3
e2e_run_program "/CHECK Work"
[ "$code" -eq 0 ] || { cat "$work/out.txt"; fail "the second handed-over /CHECK Work ended with $code"; }
grep -qx "Work: check done, 0 new messages" "$work/out.txt" ||
  { cat "$work/out.txt"; fail "the later check did not count from its own start"; }
e2e_run_program "/CHECK Nowhere"
[ "$code" -eq 1 ] || { cat "$work/out.txt"; fail "a handed-over /CHECK Nowhere ended with $code"; }
grep -qx "NOWHERE: check failed: no account has this name" "$work/out.txt" ||
  { cat "$work/out.txt"; fail "the second start was not told why the check failed"; }
e2e_run_program /TERMINATE
e2e_wait_program "$work/first.txt"
e2e_read_back
[ "$(cat "$work/inbox.txt")" = 340 ] || fail "$(cat "$work/inbox.txt") messages stored in the running instance, not 340"

# ---- a wrong password
(cd "$work" && ./prepare_accounts --imap Work "$imap_port" wrong) || fail "preparing the account failed"
e2e_run_program /CHECKALL
[ "$code" -eq 1 ] || fail "/CHECKALL with a wrong password ended with $code"
grep -E "^Work: check failed: .*[Aa]uthentication failed" "$work/out.txt" >/dev/null ||
  fail "no line with the account and the server's answer"
echo "ok"
