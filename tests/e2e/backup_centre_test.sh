#!/usr/bin/env bash
# A backup from the main window on a virtual display: the account Work
# fetches 12 messages (one with an attachment) from a private Dovecot (POP3
# with APOP) on 127.0.0.1; "File > Backup..." shows the archive-format
# warning and then the Maintenance Centre on its Backup page (a picture
# backup_page); OK without a file asks for one in the save dialog, the
# account page follows (account_page) with Work ticked, and OK runs the
# backup on the progress page (progress_page) to its final page. The archive
# is then restored in a second working folder of its own (`pellam
# /RTBK:FILE`), whose Inbox of Work holds the same 12 messages byte for byte.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb xwininfo python3

e2e_pop3_peer
count=12
arrive() { # N
  {
    printf 'From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: backed up %s\n' "$1"
    printf 'Message-ID: <backup-%s@example.test>\nMIME-Version: 1.0\n' "$1"
    if [ "$1" = 1 ]; then
      printf 'Content-Type: multipart/mixed; boundary="b"\n\n--b\nContent-Type: text/plain\n\nThe report.\n--b\n'
      printf 'Content-Type: application/octet-stream; name="report.bin"\nContent-Transfer-Encoding: base64\n\n'
      head -c 30000 /dev/urandom | base64
      printf -- '--b--\n'
    else
      printf 'Content-Type: text/plain\n\nMessage number %s.\n' "$1"
    fi
  } | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
}
centre_windows() { xdotool search --onlyvisible --name '^Maintenance Centre' 2>/dev/null || true; }
a_dialog() { [ -n "$(e2e_next_dialog)" ]; }
no_centre() { [ -z "$(centre_windows)" ]; }
archive_written() { [ -s "$work/backup.plk" ]; }

e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
e2e_show_at_start Inbox
for n in $(seq 1 "$count"); do arrive "$n"; done

e2e_start_and_fetch "$count" "the messages were not fetched"
sleep 1

# ---- File > Backup...: the format warning, then the centre's Backup page.
answered_windows=""
e2e_open_menu "$main_window" alt+f || fail "the File menu did not open"
xdotool key b
e2e_wait_until "File > Backup showed no window" a_dialog
warning=$(e2e_next_dialog)
e2e_screenshot format_warning "$warning"
xdotool windowfocus --sync "$warning" key Return
answered_windows="$warning"
# The window is taken when it is the centre: one that came and went
# between a look and the next left no window to name.
centre_up() {
  centre=$(e2e_next_dialog)
  [ -n "$centre" ] && case "$(xdotool getwindowname "$centre" 2>/dev/null)" in "Maintenance Centre"*) true ;; *) false ;; esac
}
E2E_WAIT_TRIES=600 e2e_wait_until "no Maintenance Centre came up after the warning (e2e_show_logs lists the windows)" centre_up
e2e_screenshot backup_page "$centre"

# OK without a backup file asks for one.
xdotool windowfocus --sync "$centre" key alt+o
answered_windows="$warning $centre"
e2e_choose_file "OK without a file" "$work/backup.plk"

# The account page, then the backup.
sleep 0.5
e2e_screenshot account_page "$centre"
xdotool windowfocus --sync "$centre" key alt+s
xdotool key alt+o
e2e_screenshot progress_page "$centre"
e2e_wait_until "the backup wrote no archive" archive_written
sleep 1
e2e_screenshot final_page "$centre"
xdotool windowfocus --sync "$centre" key alt+o
e2e_wait_until "the Maintenance Centre did not close after the backup" no_centre
e2e_stop_program

e2e_read_back
[ "$(cat "$work/inbox.txt")" = "$count" ] || fail "the fetched Inbox holds $(cat "$work/inbox.txt") messages"
mv "$work/inbox" "$work/before"

# ---- The archive restored in a second working folder with a store key of its own.
e2e_restore_elsewhere "$work/backup.plk"
[ "$(cat "$work/second/inbox.txt")" = "$count" ] ||
  fail "the restored Inbox holds $(cat "$work/second/inbox.txt") messages, not $count"
[ "$(e2e_sums_of "$work/before")" = "$(e2e_sums_of "$work/second/inbox")" ] ||
  fail "the restored messages differ from the backed-up ones"
echo "the centre backed up the account's $count messages, and the archive restored them in another working folder"
