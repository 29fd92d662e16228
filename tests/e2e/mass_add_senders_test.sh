#!/usr/bin/env bash
# Adding the senders of many messages to the address book, on a virtual
# display against a private Dovecot (POP3 with APOP) on 127.0.0.1: ten messages from ten
# senders wait for the account "Work", whose personal book knows Ann Lee
# already. F4 fetches them; with every message of the Inbox selected (the
# list's popup menu, "Select All"), "Message > Add Senders to Address Book" opens "Add multiple addresses to
# Address Book" with ten lines (Ann's unticked, in her book); OK adds the
# nine others. The book file then holds the ten, Ann once. Pictures of the
# main window and of the window with its ten addresses are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm xdotool Xvfb python3
e2e_dovecot_work pop3 apop
if [ "$(id -u)" = 0 ]; then chown -R dovecot:dovecot "$work/dovecot/mail" 2>/dev/null || true; fi
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --book "Ann Lee <ann@example.test>") || fail "preparing the book failed"

senders=("Ann Lee <ann@example.test>")
for n in 1 2 3 4 5 6 7 8 9; do senders+=("Writer $n <writer$n@example.test>"); done
n=0
for from in "${senders[@]}"; do
  n=$((n + 1))
  printf 'From: %s\nTo: tester@example.test\nSubject: Note %d\nMessage-ID: <note.%d@example.test>\nDate: Mon, 7 Dec 2026 10:%02d:00 +0000\n\nNote number %d.\n' \
    "$from" "$n" "$n" "$n" "$n" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
done

e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
atspi() { /usr/bin/python3 "$here/walk_atspi.py" "$@"; }

xdotool windowfocus --sync "$main_window" key F4
fetched() { e2e_retrieved_at_least 10; }
e2e_wait_until "the ten messages were not fetched" fetched
listed() { [ "$(atspi rows 2>/dev/null | grep -c 'Note [0-9]')" -ge 10 ]; }
e2e_wait_until "the list does not show the ten messages" listed
e2e_screenshot main_window "$main_window"

# A click on the list's first row (below its header, right of the folder
# tree) gives the list the focus; the last item of the list's popup menu,
# "Select All", selects every message.
xdotool mousemove --window "$main_window" 640 153 click 1
sleep 0.3
xdotool mousemove --window "$main_window" 640 153 click 3
popup_shown() { [ -n "$(e2e_program_windows | while read -r id; do
  xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && echo "$id"; done)" ]; }
e2e_wait_until "the list's popup menu did not open" popup_shown
xdotool key Up Return
all_selected() { [ "$(atspi rows 2>/dev/null | grep 'Note [0-9]' | grep -c '^selected')" -ge 10 ]; }
e2e_wait_until "Select All did not select the ten messages" all_selected

# Message > Add Senders to Address Book: from the menu's first item, Up
# wraps to the last (View source), then Add Recipients, then Add Senders.
e2e_open_menu "$main_window" alt+m || fail "the Message menu did not open"
xdotool key Up Up Up
e2e_screenshot message_menu
xdotool key Return

adder=""
adder_shown() {
  adder=$(xdotool search --onlyvisible --name '^Add multiple addresses to Address Book$' 2>/dev/null | head -1 || true)
  [ -n "$adder" ]
}
e2e_wait_until "no window \"Add multiple addresses to Address Book\"" adder_shown
sleep 0.5
e2e_screenshot mass_adder "$adder"
xdotool windowfocus --sync "$adder" key alt+o
adder_gone() { ! adder_shown; }
e2e_wait_until "OK did not close the window" adder_gone
e2e_stop_program

contacts=$(./prepare_accounts --read-book | sort)
expected=$(printf '%s\n' "${senders[@]}" | sort)
[ "$contacts" = "$expected" ] || fail "the book file holds, at the end:
$contacts"
echo "ok"
