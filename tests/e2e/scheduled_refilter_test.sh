#!/usr/bin/env bash
# A scheduled re-filter on a virtual display against a private Dovecot (POP3
# with APOP) on 127.0.0.1. The account Work has an outgoing-mail filter that
# moves messages whose subject says "invoice" into its folder Invoices (an
# outgoing filter leaves fetched mail alone). Three messages wait on the
# server, two of them invoices. One event checks Work's mail soon after the
# start; a later one re-filters the Inbox with that filter chosen as its
# custom filter, its window showing the progress bar: afterwards the two
# invoices are in Invoices and the other message is still in the Inbox.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb

e2e_pop3_peer
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
uid=$(cd "$work" && ./prepare_accounts --quick-filter Work 2 invoice Invoices) || fail "storing the filter failed"
[ -n "$uid" ] || fail "the stored filter has no id"

arrive() { # SUBJECT
  printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: %s\nMessage-ID: <%s@example.test>\n\nbody\n' \
    "$1" "${1// /-}" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
}
arrive "invoice 1"
arrive "invoice 2"
arrive "hello"

(cd "$work" && ./prepare_accounts --event 15 "check Work" "2,Check:1;Send:0;Users:Work") ||
  fail "adding the check event failed"
(cd "$work" && ./prepare_accounts --event 45 "sort the invoices" \
  "8,User:Work;FilterSet:5;Folders:\";Inbox;\";Filters:\";$uid;\";LogType:1") ||
  fail "adding the re-filter event failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
e2e_screenshot main_window "$main_window"

E2E_WAIT_TRIES=1200 e2e_wait_until "Work was not checked by the event" e2e_retrieved_at_least 3
mkdir -p "$work/peek"
# The run's window, caught while it shows: the run is short, and the window
# closes by itself when it ends.
w=""
for _ in $(seq 1 1200); do
  w=$(xdotool search --onlyvisible --name '^Re-filter Messages' 2>/dev/null | head -1 || true)
  [ -n "$w" ] && break
  sorted_now=$( (cd "$work" && ./read_inbox Work "$work/peek" Invoices 2>/dev/null) || true)
  [ "$sorted_now" = 2 ] && break
  sleep 0.05
done
if [ -n "$w" ]; then
  E2E_SHOT_NOW=1 e2e_screenshot refilter_window "$w" 2>/dev/null ||
    echo "the Re-filter Messages window closed before its picture was taken"
fi
sorted() { (cd "$work" && ./read_inbox Work "$work/sorted" Invoices 2>/dev/null) | grep -qx 2; }
rm -rf "$work/sorted" && mkdir -p "$work/sorted"
E2E_WAIT_TRIES=600 e2e_wait_until "the invoices were not moved" sorted
e2e_screenshot after_refilter "$main_window"
e2e_stop_program

e2e_read_back
# A moved message stays in the Inbox's base marked deleted until it is compacted.
python3 - "$work/inbox" <<'PY' || fail "the Inbox does not keep only the message without an invoice"
import os, sys
box = sys.argv[1]
flags = [int(f) for f in open(os.path.join(box, "flags.txt")).read().split()]
kept = [i for i, f in enumerate(flags) if not f & 1]
subjects = [open(os.path.join(box, "%d.eml" % (i + 1)), "rb").read() for i in kept]
sys.exit(0 if len(kept) == 1 and b"Subject: hello" in subjects[0] else 1)
PY
rm -rf "$work/sorted" && mkdir -p "$work/sorted"
[ "$(cd "$work" && ./read_inbox Work "$work/sorted" Invoices)" = 2 ] || fail "Invoices does not hold 2 messages"
[ "$(grep -rl "Subject: invoice" "$work/sorted" | wc -l)" = 2 ] || fail "Invoices does not hold the two invoices"
echo "the scheduled re-filter moved the two invoices fetched from Dovecot into Invoices and left the other message"
