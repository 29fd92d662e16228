#!/usr/bin/env bash
# A filtered folder of unread messages with attachments over the Inbox of a
# POP3 account, on a virtual display against a private Dovecot (POP3 with
# APOP) on 127.0.0.1 (the helper sets its flags: the dialog that would does
# not exist yet): a check of 30 messages, 10 of them with an attachment,
# lists exactly those 10 while the Outbox is shown; chosen in the tree, its
# first three messages read one after the other leave seven after the check,
# the folder's counters equal to its list; after a restart the
# folder comes back with its flags and the same seven. A picture of the main
# window is kept at each step.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb python3
e2e_pop3_peer

arrive() { # N ATTACHMENT(yes/no)
  {
    printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: message %s\nMessage-ID: <u%s@example.test>\nMIME-Version: 1.0\n' "$1" "$1"
    if [ "$2" = yes ]; then
      printf 'Content-Type: multipart/mixed; boundary="b1"\n\n--b1\nContent-Type: text/plain\n\nsee the file\n--b1\n'
      printf 'Content-Type: application/octet-stream; name="data.bin"\nContent-Disposition: attachment; filename="data.bin"\nContent-Transfer-Encoding: base64\n\nAAECAwQFBgc=\n--b1--\n'
    else
      printf 'Content-Type: text/plain\n\nno file\n'
    fi
  } | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
}
folder='Inbox\Unread with attachments'

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --filter-folder Work "Unread with attachments" 17) || fail "the filtered folder was not made"
e2e_show_at_start Outbox
for n in $(seq 1 30); do
  if [ $((n % 3)) = 0 ]; then arrive "$n" yes; else arrive "$n" no; fi
done

# ---- The check lists exactly the ten unread messages with attachments
e2e_start_and_fetch 30 "the 30 messages were not fetched"
sleep 1
e2e_screenshot unread_checked "$main_window"
e2e_stop_program
[ "$(e2e_filter_folders)" = "$folder|TFilterMailFolder|10|10|17|Inbox" ] ||
  fail "the filtered folder does not list the ten unread messages with attachments: $(e2e_filter_folders)"

# ---- Shown, three of them read: seven are left. The Inbox is opened in the
# tree by its box (without showing it, which would read its newest message),
# the folder chosen below it and its first message in the list by the mouse,
# then the next two with the Down key.
e2e_run_until_main_window ./pellam
e2e_close_tip
sleep 1
xdotool mousemove --window "$main_window" 23 107 click 1
sleep 0.5
xdotool mousemove --window "$main_window" 140 123 click 1
sleep 1
# A shown message is marked read after a moment: each is shown long enough.
xdotool mousemove --window "$main_window" 650 153 click 1
sleep 2.5
xdotool key --window "$main_window" Down
sleep 2.5
xdotool key --window "$main_window" Down
sleep 2.5
e2e_screenshot unread_three_read "$main_window"
e2e_stop_program
[ "$(e2e_filter_folders)" = "$folder|TFilterMailFolder|7|7|17|Inbox" ] ||
  fail "three messages read do not leave seven: $(e2e_filter_folders)"

# ---- After a restart the same seven, with the folder's flags
e2e_show_at_start Outbox
e2e_run_until_main_window ./pellam
e2e_close_tip
sleep 1
e2e_screenshot unread_restarted "$main_window"
e2e_stop_program
[ "$(e2e_filter_folders)" = "$folder|TFilterMailFolder|7|7|17|Inbox" ] ||
  fail "the filtered folder did not come back with its seven messages: $(e2e_filter_folders)"
echo "ok"
