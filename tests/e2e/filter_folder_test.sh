#!/usr/bin/env bash
# A filtered folder made from the main window's menu, on a virtual display
# against a private Dovecot (POP3 with APOP) on 127.0.0.1: the POP3 account
# Work fetches two messages into its Inbox with F4; with the Inbox current,
# "Folder > New Filtered Folder..." makes a filtered folder under it, with
# the name its dialog proposes, that gathers from the Inbox and is shown at
# once with both messages. A third
# message fetched while the filtered folder is shown joins it. After a
# restart the folder comes back, gathering from the Inbox, with the same
# three messages; chosen in the tree, "Message > Delete" on the message it
# shows moves that message from the Inbox to the Trash, and the folder lists
# two. A picture of the main window is kept at each of these steps.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb python3

e2e_pop3_peer

arrive() { # SUBJECT
  printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: %s\nMessage-ID: <%s@example.test>\n\nnew mail\n' \
    "$1" "${1// /-}" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
}
folder_dialog_shown() { [ -n "$(e2e_next_dialog)" ]; }
folder_dialog_gone() { [ -z "$(e2e_next_dialog)" ]; }
# The folder the program shows at its next start, as it left it.
last_folder() { grep -a '^Last folder=' "$work/global.ini" | head -1; }

# The first run sets up the store key; then the account, with the Inbox as
# the folder to show at the next start.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
e2e_show_at_start Inbox
arrive "first message"
arrive "second message"

e2e_start_and_fetch 2 "the two messages were not fetched"

# ---- The filtered folder from the menu, gathering from the current Inbox
e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
xdotool key f
e2e_wait_until "the new filtered folder's dialog did not open" folder_dialog_shown
sleep 0.5
xdotool key Return
e2e_wait_until "the new filtered folder's dialog did not close" folder_dialog_gone
sleep 2
e2e_screenshot filter_folder_made "$main_window"

# ---- New mail of the Inbox joins it
arrive "third message"
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" F4
e2e_wait_until "the third message was not fetched" e2e_retrieved_at_least 3
sleep 1
e2e_screenshot filter_folder_new_mail "$main_window"
e2e_stop_program
filter_line=$(e2e_filter_folders)
cat "$work/folders.txt"
# The shown message was read: the folder counts what the Inbox counts.
inbox_unread=$(awk -F'|' '$1 == "Inbox" { print $4 }' "$work/folders.txt")
[ "$filter_line" = "Inbox\\New virtual folder|TFilterMailFolder|3|$inbox_unread|0|Inbox" ] ||
  fail "the filtered folder is not stored with the Inbox's three messages: $filter_line"
last_folder | grep -q 'New virtual folder' || fail "the filtered folder was not the one shown: $(last_folder)"

# ---- After a restart it is back with the same list: with the Outbox shown
# (the Inbox shown would read its newest message), the Inbox is opened in the
# tree by its box and the folder chosen below it; deleting the message it
# shows moves that message from the Inbox to the Trash.
e2e_show_at_start Outbox
e2e_run_until_main_window ./pellam
e2e_close_tip
sleep 1
xdotool mousemove --window "$main_window" 23 107 click 1
sleep 0.5
xdotool mousemove --window "$main_window" 140 123 click 1
sleep 2.5
e2e_screenshot filter_folder_restarted "$main_window"
e2e_open_menu "$main_window" alt+m || fail "the Message menu did not open"
xdotool key d
sleep 2
e2e_screenshot filter_folder_deleted "$main_window"
e2e_stop_program
e2e_filter_folders | grep -q '^Inbox\\New virtual folder|TFilterMailFolder|2|' ||
  fail "the filtered folder does not list two messages after the deletion: $(cat "$work/folders.txt")"
rm -rf "$work/trash"
mkdir -p "$work/trash"
(cd "$work" && ./read_inbox Work "$work/trash" Trash) >"$work/trash.txt" 2>&1 || { cat "$work/trash.txt"; fail "the Trash cannot be read"; }
[ "$(cat "$work/trash.txt")" = 1 ] || fail "$(cat "$work/trash.txt") messages in the Trash, not 1"
echo "ok"
