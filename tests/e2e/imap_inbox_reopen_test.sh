#!/usr/bin/env bash
# An IMAP Inbox on a virtual display against a private Dovecot on
# 127.0.0.1, read over the accessibility bus. The IMAP account Work fetches
# only the text parts of a message; its Inbox holds the welcome message a
# first run leaves there (it lives only here), and the server holds a
# message with a large attachment.
# - The large message chosen, the view shows its text, fetched without the
#   attachment; its row's size is still the server's size of the whole
#   message, not the fetched part's.
# - The welcome message chosen and marked read (Ctrl+M), the Outbox shown
#   and the Inbox opened again: once the list holds a message that arrived
#   on the server meanwhile, the welcome message's row is still read.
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
(cd "$work" && ./prepare_accounts --imap Work "$imap_port" secret textonly) || fail "preparing the account failed"
# A text part and some 300 KB of attachment.
python3 - >"$work/large.eml" <<'EOF'
import base64
data = base64.encodebytes(bytes(range(256)) * 900).decode().replace("\n", "\r\n")
print("From: Scanner <scanner@example.test>\r\nTo: tester@example.test\r\nSubject: The scan\r\n"
      "Message-ID: <scan.1@example.test>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the attached scan.\r\n"
      "--b1\r\nContent-Type: application/octet-stream; name=\"scan.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"scan.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      + data + "--b1--\r\n", end="")
EOF
bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester <"$work/large.eml" ||
  fail "the large message could not be saved on the server"
# The server's size of the whole message.
server_size=$(python3 - "$imap_port" <<'EOF'
import imaplib
import re
import sys
c = imaplib.IMAP4("127.0.0.1", int(sys.argv[1]))
c.login("tester", "secret")
c.select("INBOX", readonly=True)
typ, data = c.fetch("1", "(RFC822.SIZE)")
print(re.search(rb"RFC822.SIZE (\d+)", data[0]).group(1).decode())
c.logout()
EOF
) || fail "the server's size of the message cannot be read"
[ "$server_size" -gt 300000 ] || fail "the large message is only $server_size bytes on the server"

e2e_start_on_atspi

tree() { e2e_tree_rows; }
# The list's message rows: "Y X NAME", the name's tabs as "|".
list_rows() { /usr/bin/python3 "$here/list_rows_atspi.py" --print "$pid" 2>/dev/null || true; }
row_of() { list_rows | grep -F "|subject|$1|" | head -1; }
welcome_row() { list_rows | grep -vF '|subject|The scan|' | grep -vF '|subject|Later|' | head -1; }
click_row() { # ROW
  local y x
  read -r y x _ <<<"$1"
  xdotool mousemove "$x" "$y" click 1
}
# Clicks Work's folder NAME until the list holds ROWS messages (Work's row
# expanded while the folder is not yet in the tree).
show_folder() { # NAME ROWS
  shown_rows="$2"
  listed() { [ "$(list_rows | wc -l)" = "$shown_rows" ]; }
  # A subshell's fail ends the subshell only: the tree and the list of that moment are shown then.
  if ! (e2e_folder_opened Work "$1" "Work's $1 is not listed with $2 messages" listed); then
    e2e_screenshot "no_$1" "$main_window" || true
    fail "Work's $1 is not listed with $2 messages (the tree: $(tree | cut -f3,4 | tr '\n' '|'); the list: $(list_rows | cut -d' ' -f3- | tr '\n' ' '))"
  fi
}
size_of() { sed -n 's/.*|size|\([^|]*\).*/\1/p' <<<"$1" | tr -cd '0-9'; }

# The Inbox listed once, so that it has its base; the welcome message goes
# into that base while the program is not running, as a first run leaves it.
show_folder Inbox 1
# The shown message's fetch ends before the program does.
fetched() { row_of "The scan" | grep -qF '|attachment|'; }
E2E_WAIT_TRIES=300 e2e_wait_until "the large message's row after its fetch ($(row_of "The scan"))" fetched
/usr/bin/python3 "$here/find_bar_atspi.py" viewer "See the attached scan." >/dev/null ||
  fail "the view does not show the large message's text"
# Fetched without its attachment, it keeps the server's size.
[ "$(size_of "$(row_of "The scan")")" = "$server_size" ] ||
  fail "the large message's size is not the server's $server_size after its fetch: $(row_of "The scan")"
e2e_screenshot large_message "$main_window"
e2e_stop_program
(cd "$work" && ./prepare_accounts --welcome Work) || fail "the welcome message could not be stored"
e2e_run_until_main_window ./pellam
e2e_close_tip
show_folder Inbox 2
welcome=$(welcome_row)
[ -n "$welcome" ] || fail "no welcome message listed"

# ---- The large message: its text only comes from the server
click_row "$(row_of "The scan")"
/usr/bin/python3 "$here/find_bar_atspi.py" viewer "See the attached scan." >/dev/null ||
  fail "the view does not show the large message's text"
# Its record after the fetch lists its attachment; its size stays the server's.
E2E_WAIT_TRIES=300 e2e_wait_until "the large message's row after its fetch ($(row_of "The scan"))" fetched
[ "$(size_of "$(row_of "The scan")")" = "$server_size" ] ||
  fail "the large message's size is not the server's $server_size: $(row_of "The scan")"
e2e_screenshot large_message "$main_window"

# ---- The welcome message read, the Inbox opened again
click_row "$(welcome_row)"
xdotool key ctrl+m
welcome_read() { welcome_row | grep -q '^[0-9]* [0-9]* read|'; }
E2E_WAIT_TRIES=150 e2e_wait_until "the welcome message read ($(welcome_row))" welcome_read
show_folder Outbox 0
printf 'From: Sender <sender@example.test>\r\nTo: tester@example.test\r\nSubject: Later\r\nMessage-ID: <later.1@example.test>\r\n\r\nlater\r\n' |
  bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester || fail "the later message could not be saved on the server"
show_folder Inbox 3
welcome_read || fail "the welcome message is unread again after the Inbox was opened again: $(welcome_row)"
[ "$(size_of "$(row_of "The scan")")" = "$server_size" ] ||
  fail "the large message's size is not the server's $server_size after the Inbox was opened again: $(row_of "The scan")"
e2e_screenshot inbox_again "$main_window"

e2e_stop_program
echo "ok"
