#!/usr/bin/env bash
# Flags and keywords that another client sets on an IMAP message reach the
# open list at once, on a virtual display against a private Dovecot on
# 127.0.0.1, read over the accessibility bus. The IMAP account Work has two
# messages in its Inbox and the colour group "Red" is defined; the Inbox is
# opened and, while it stays open, a second client (python3's imaplib) gives
# the first message the group's keyword and marks the second one seen: the
# first message's row then names the colour group and the second's is read,
# without the folder being opened again, and the Inbox's row says 1 unread
# of 2. A message that arrives then is listed, and the row says 2 of 3.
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
e2e_first_run
(cd "$work" && ./prepare_accounts --imap Work "$imap_port" secret) || fail "preparing the account failed"
group=$(cd "$work" && ./prepare_accounts --colour-group Red) || fail "writing the colour group failed"
for n in 1 2; do
  printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: pushed %s\nMessage-ID: <pushed.%s@example.test>\n\nmail %s\n' \
    "$n" "$n" "$n" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester ||
    fail "the message $n could not be saved on the server"
done

e2e_start_on_atspi

tree() { e2e_tree_rows; }
inbox_row() { tree | awk -F'\t' '$3 ~ /^Work$/ && $4 ~ /^account/ { w = 1; next } $4 ~ /^account/ { w = 0 } w && $3 == "Inbox" { print; exit }'; }
# The message rows of the list, one name a line, tabs as "|".
list_names() {
  { /usr/bin/python3 "$here/list_rows_atspi.py" --print "$pid" 2>/dev/null || true; } | cut -d' ' -f3-
}

# ---- The Inbox opened: Work's row expanded until its Inbox shows, then the Inbox clicked.
two_listed() { [ "$(list_names | grep -c '|subject|pushed ')" = 2 ]; }
e2e_folder_opened Work Inbox "Work's Inbox listed with its two messages" two_listed
unread_of_inbox() { inbox_row | grep -o '[0-9]* unread' | cut -d' ' -f1; }
two_unread() { [ "$(unread_of_inbox)" = 2 ]; }
E2E_WAIT_TRIES=150 e2e_wait_until "the Inbox's row with 2 unread" two_unread

# ---- Another client sets the keyword and the seen flag while the Inbox stays open.
python3 - "$imap_port" "CG$group" <<'EOF' || fail "the second client could not set the flags"
import imaplib
import sys
c = imaplib.IMAP4("127.0.0.1", int(sys.argv[1]))
c.login("tester", "secret")
c.select("INBOX")
typ, _ = c.uid("SEARCH", None, "ALL")
assert typ == "OK"
typ, data = c.search(None, "SUBJECT", '"pushed 1"')
first = data[0].split()[0].decode()
typ, data = c.search(None, "SUBJECT", '"pushed 2"')
second = data[0].split()[0].decode()
assert c.store(first, "+FLAGS", "(%s)" % sys.argv[2])[0] == "OK"
assert c.store(second, "+FLAGS", "(\\Seen)")[0] == "OK"
c.logout()
EOF
coloured() { list_names | grep '|subject|pushed 1|' | grep -q '|colour group|Red'; }
E2E_WAIT_TRIES=300 e2e_wait_until "the first message's row in the colour group Red ($(list_names | tr '\n' ' '))" coloured
second_read() { list_names | grep '|subject|pushed 2|' | grep -q '^read|'; }
E2E_WAIT_TRIES=150 e2e_wait_until "the second message's row read" second_read
# The Inbox's row counts as the server does: one unread of two.
total_of_inbox() { inbox_row | grep -o '[0-9]* total' | cut -d' ' -f1; }
inbox_counts() { [ "$(unread_of_inbox)" = "$1" ] && [ "$(total_of_inbox)" = "$2" ]; }
E2E_WAIT_TRIES=150 e2e_wait_until "the Inbox's row with 1 unread and 2 total (it is: $(inbox_row))" inbox_counts 1 2

# ---- One arrival while the Inbox stays open: its row and the list follow.
printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: pushed 3\nMessage-ID: <pushed.3@example.test>\n\nmail 3\n' |
  bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester || fail "the message 3 could not be saved on the server"
three_listed() { [ "$(list_names | grep -c '|subject|pushed ')" = 3 ]; }
E2E_WAIT_TRIES=300 e2e_wait_until "the arrival listed ($(list_names | tr '\n' ' '))" three_listed
E2E_WAIT_TRIES=150 e2e_wait_until "the Inbox's row with 2 unread and 3 total (it is: $(inbox_row))" inbox_counts 2 3

e2e_stop_program
echo "ok"
