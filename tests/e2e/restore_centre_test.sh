#!/usr/bin/env bash
# A restore through the Maintenance Centre on a virtual display: an
# installation of two POP3 accounts, the second's Inbox holding 20 messages,
# is backed up by the backup writer into two archives. A second working
# folder of its own, with no account, starts the program; "File > Restore..."
# opens the centre on its Restore page, Add... takes both archives from the
# open dialog and the first one again, which stays listed once (a picture
# restore_page), Remove takes the second one off, OK shows the archive's
# accounts (restore_accounts), none ticked, and Select all and OK make them
# and restore them on the progress page to the final page. The main window
# then shows the restored accounts (restored_main_window), and the Inbox of
# Work holds the same 20 messages, byte for byte.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb xwininfo python3

e2e_make_work
cleanup_run() {
  [ -n "${first:-}" ] && work="$first"
  [ -n "${pid:-}" ] && e2e_kill -TERM "$pid"
  [ -n "${xpid:-}" ] && e2e_kill -TERM "$xpid"
  e2e_cleanup
}
trap cleanup_run EXIT
e2e_mail_work

# ---- The installation backed up.
e2e_backed_up_installation
(cd "$work" && ./prepare_accounts --backup "$work/backup2.plk") || fail "the second backup failed"

# ---- A second working folder without accounts, restored through the window.
e2e_second_work
e2e_first_run
if (cd "$work" && ./read_inbox Work "$work/gone") >/dev/null 2>&1; then fail "the second folder has the account already"; fi

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
centre_windows() { xdotool search --onlyvisible --name '^Maintenance Centre' 2>/dev/null || true; }
a_dialog() { [ -n "$(e2e_next_dialog)" ]; }
no_centre() { [ -z "$(centre_windows)" ]; }

answered_windows=""
e2e_open_menu "$main_window" alt+f || fail "the File menu did not open"
xdotool key r
e2e_wait_until "File > Restore showed no window" a_dialog
centre=$(e2e_next_dialog)
case "$(xdotool getwindowname "$centre")" in "Maintenance Centre"*) ;; *) fail "File > Restore opened $(xdotool getwindowname "$centre")" ;; esac
answered_windows="$centre"

# Add... asks for the archive. Alt+D can be lost while the centre is still
# busy (its first showing, or the archive it has just read after the last
# file dialog closed): when no file dialog comes up, it is pressed again.
add_archive() { # PATH
  for _ in 1 2 3 4; do
    xdotool windowfocus --sync "$centre" key alt+d
    for _ in $(seq 1 60); do a_dialog && break; sleep 0.05; done
    a_dialog && break
  done
  e2e_choose_file "Add..." "$1"
}
add_archive "$first/backup.plk"
# A second archive is listed beside it; the first one added again is not.
add_archive "$first/backup2.plk"
add_archive "$first/backup.plk"
sleep 0.5
e2e_screenshot restore_page "$centre"
# The second archive, selected as the last one added, goes again.
xdotool windowfocus --sync "$centre" key alt+r
sleep 0.3
e2e_screenshot restore_page_one_archive "$centre"

# The archive's accounts, then the restore; OK closes the centre once it ended.
xdotool windowfocus --sync "$centre" key alt+o
sleep 0.5
e2e_screenshot restore_accounts "$centre"
# None of them is here yet: none is ticked until Select all.
xdotool windowfocus --sync "$centre" key alt+s
xdotool key alt+o
closed_after_ok() {
  [ -n "$(e2e_next_dialog)" ] && [ -z "$(centre_windows)" ] && return 1
  no_centre && return 0
  xdotool windowfocus --sync "$centre" key alt+o 2>/dev/null || true
  sleep 0.2
  no_centre
}
e2e_wait_until "the Maintenance Centre did not reach its final page" closed_after_ok
[ -z "$(e2e_next_dialog)" ] || fail "a box is open after the restore: $(xdotool getwindowname "$(e2e_next_dialog)")"
sleep 0.5
e2e_screenshot restored_main_window "$main_window"
e2e_stop_program

e2e_read_back
[ "$(cat "$work/inbox.txt")" = 20 ] || fail "the restored Inbox holds $(cat "$work/inbox.txt") messages, not 20"
[ "$(e2e_sums_of "$first/before")" = "$(e2e_sums_of "$work/inbox")" ] ||
  fail "the restored messages differ from the backed-up ones"
work="$first"
echo "the centre restored the archive's 20 messages in another working folder"
